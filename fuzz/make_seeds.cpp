// Writes the seed corpora that come from the program's own resources: its
// two dialog templates (classic and extended form), the main dialog's
// initialisation data and the serial control's stored stream in it, the
// version block and the string-table block, as the resource registry holds
// them. The committed seeds
// in fuzz/corpus/ were made with it; run it again when the resources change:
//   build-fuzz/fuzz/make_seeds fuzz/corpus
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/resource/ResourceDialogInit.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"
#include "res/Resources.h"
#include "res/resource.h"

namespace {

bool writeSeed(const std::string& path, std::uint8_t prefix, bool withPrefix, const std::uint8_t* data,
               std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    if (withPrefix) out.put(static_cast<char>(prefix));
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    const std::string top = argv[1];
    RegisterProgramResources();
    bool ok = true;
    // The dialog target's first byte: 0 lets the parser tell the form, 1 and
    // 2 demand classic and extended.
    for (WORD id : {static_cast<WORD>(IDD_ABOUTBOX), static_cast<WORD>(IDD_PELMORA_DIALOG)}) {
        auto span = plat::FindResource(RT_DIALOG, id);
        if (!span) {
            std::fprintf(stderr, "make_seeds: no dialog %u\n", id);
            return 1;
        }
        for (std::uint8_t prefix : {0, 1, 2})
            ok &= writeSeed(top + "/dialog_template/dialog" + std::to_string(id) + "_" + std::to_string(prefix), prefix,
                            true, span->data, span->size);
    }
    std::string error;
    auto records = plat::LoadDialogInit(IDD_PELMORA_DIALOG, &error);
    if (!records || records->empty()) {
        std::fprintf(stderr, "make_seeds: no dialog init data: %s\n", error.c_str());
        return 1;
    }
    const auto& stream = records->front().data;
    ok &= writeSeed(top + "/comm_state/program_stream", 0, false, stream.data(), stream.size());
    struct Whole {
        WORD type, id;
        const char* path;
    };
    const Whole wholes[] = {
        {RT_DLGINIT, static_cast<WORD>(IDD_PELMORA_DIALOG), "/dialog_init/program_init"},
        {RT_VERSION, VS_VERSION_INFO, "/version_info/program_version"},
        {RT_STRING, plat::ResourceStringTable::blockId(IDS_ABOUTBOX), "/string_table/program_block"},
    };
    for (const Whole& w : wholes) {
        auto span = plat::FindResource(w.type, w.id);
        if (!span) {
            std::fprintf(stderr, "make_seeds: no resource %u of type %u\n", w.id, w.type);
            return 1;
        }
        ok &= writeSeed(top + w.path, 0, false, span->data, span->size);
    }
    return ok ? 0 : 1;
}
