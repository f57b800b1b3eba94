#pragma once

// The application's English translation table, for tests that compare the
// texts that view models build.

#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <gtest/gtest.h>

namespace test_support {

inline void loadEnglish() {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                       VlmTranslator::fallbackLocale());
}

// A suite whose tests build expected texts (even before their first view
// model or dialog) reads them from the English table, whichever test ran
// before it or none.
class EnglishTest : public ::testing::Test {
protected:
    void SetUp() override { loadEnglish(); }
};

}  // namespace test_support
