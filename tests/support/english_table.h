#pragma once

// The application's English translation table, for tests that compare the
// texts that view models build.

#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

namespace test_support {

inline void loadEnglish() {
    VlmTranslator::instance().setTable(VlmAssetLoader().loadNow(VlmTranslator::fallbackLocale()),
                                       VlmTranslator::fallbackLocale());
}

}  // namespace test_support
