/*
 * Groups the list and show subcommands under "projects". Both are built with the same context, and
 * the work is done in them.
 */
#include "app/cli/commands/projects_command.h"

#include "app/cli/commands/projects_list_command.h"
#include "app/cli/commands/projects_show_command.h"

ProjectsCommand::ProjectsCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("projects"), QStringLiteral("List and inspect saved projects.")) {
    addSubcommand(std::make_unique<ProjectsListCommand>(context));
    addSubcommand(std::make_unique<ProjectsShowCommand>(context));
}
