/*
 * Builds the parent command "recordings", which does no work of its own here and hands it to six
 * subcommands.
 */
#include "app/cli/commands/recordings_command.h"

#include "app/cli/commands/recordings_compare_command.h"
#include "app/cli/commands/recordings_edit_command.h"
#include "app/cli/commands/recordings_export_command.h"
#include "app/cli/commands/recordings_import_command.h"
#include "app/cli/commands/recordings_list_command.h"
#include "app/cli/commands/recordings_show_command.h"

RecordingsCommand::RecordingsCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("recordings"),
                 QStringLiteral("List, inspect, export, import, edit and compare recordings.")) {
    // The parent takes ownership of each subcommand, while the context is passed to all of them by
    // reference and so has to outlive them.
    addSubcommand(std::make_unique<RecordingsListCommand>(context));
    addSubcommand(std::make_unique<RecordingsShowCommand>(context));
    addSubcommand(std::make_unique<RecordingsExportCommand>(context));
    addSubcommand(std::make_unique<RecordingsImportCommand>(context));
    addSubcommand(std::make_unique<RecordingsEditCommand>(context));
    addSubcommand(std::make_unique<RecordingsCompareCommand>(context));
}
