// libFuzzer target for the preferences document ("localstore"). Any text
// that is JSON reads into the store's content without crashing; what is
// written from it reads again, and writing that gives the same text: one
// write -> read -> write settles.
#include "app/common/utils/json_text_parser.h"
#include "app/project/local_store_data.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "local store fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ordered_json> json =
        JsonTextParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    QStringList problems;
    bool dropped = false;
    const LocalStoreData first = LocalStoreData::fromJson(*json, problems, dropped);
    const std::string written = first.toJsonText();

    const std::optional<ordered_json> again = JsonTextParser::parse(written);
    check(again.has_value(), "the written document is no JSON");
    check(*again == first.toJson(), "the written text and the written tree differ");
    QStringList problems2;
    bool dropped2 = false;
    const LocalStoreData second = LocalStoreData::fromJson(*again, problems2, dropped2);
    check(!dropped2, "a written document drops values when read");
    const std::string rewritten = second.toJsonText();
    check(rewritten == written, "write -> read -> write does not settle");
    return 0;
}
