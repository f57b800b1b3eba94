#pragma once

// Shared by the tests of a recording's views: a library over a temporary
// folder with its analysis service, and the English translation table.

#include "app/recorder/analysis/recording_analysis_service.h"
#include "editor_fixtures.h"
#include "run_task.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <gtest/gtest.h>

namespace recorder_views_test {

using test_support::runTask;

// The English texts, so that translated labels read as the user sees them.
inline void loadEnglish() {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                       VlmTranslator::fallbackLocale());
}

struct ViewsFixture : ::testing::Test {
    editor_test::TempLibrary temp;
    RecordingLibrary& library = *temp.library;
    RecordingAnalysisService analysis{library};

    void SetUp() override { loadEnglish(); }

    RecordingInfo write(const QString& name, const editor_test::Content& content) { return temp.write(name, content); }

    // A recording that is not in the library, of the given duration.
    static RecordingInfo phantom(qint64 durationMicros, const QString& id = QStringLiteral("phantom")) {
        RecordingInfo info;
        info.file = id + QStringLiteral(".mqttrec");
        info.header.id = id;
        info.header.startedAt = DateTime::utc(2024, 6, 1, 12, 0, 0);
        info.footer.durationMicros = durationMicros;
        return info;
    }
};

}  // namespace recorder_views_test
