#include "platform/resource/ResourceDialogInit.h"

#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

std::optional<std::vector<std::uint8_t>> ResourceDialogInit::write(const std::vector<DialogInitRecord>& records,
                                                                   std::string* error) {
    ResourceWriter w;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DialogInitRecord& rec = records[i];
        if (rec.controlId == 0) {
            if (error) *error = "dialog init data: record " + std::to_string(i) + " has control id 0";
            return std::nullopt;
        }
        if (rec.data.size() > 0xFFFFFFFFull) {
            if (error) *error = "dialog init data: record " + std::to_string(i) + " too long";
            return std::nullopt;
        }
        w.u16(rec.controlId);
        w.u16(rec.message);
        w.u32(static_cast<std::uint32_t>(rec.data.size()));
        w.bytes(rec.data);
    }
    w.u16(0);
    return w.take();
}

std::optional<std::vector<DialogInitRecord>> ResourceDialogInit::parse(ResourceSpan data, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::vector<DialogInitRecord>> {
        if (error) *error = "dialog init data: " + why;
        return std::nullopt;
    };
    if (data.data == nullptr && data.size != 0) return fail("no data");
    ResourceReader r(data);
    std::vector<DialogInitRecord> records;
    for (;;) {
        const std::string name = "record " + std::to_string(records.size());
        DialogInitRecord rec;
        if (!r.readU16(&rec.controlId)) return fail("no terminator");
        // The first zero id ends the list, and bytes after it are not looked at.
        if (rec.controlId == 0) return records;
        std::uint32_t length = 0;
        if (!r.readU16(&rec.message) || !r.readU32(&length)) return fail(name + ": header past end");
        // Checked before the copy, so a corrupt length never sizes an allocation and the readBytes
        // below cannot fail.
        if (length > r.remaining())
            return fail(name + ": " + std::to_string(length) + " bytes past end (" + std::to_string(r.remaining()) +
                        " left)");
        r.readBytes(length, &rec.data);
        records.push_back(std::move(rec));
    }
}

std::optional<std::vector<DialogInitRecord>> LoadDialogInit(WORD dialogId, std::string* error) {
    auto bytes = FindResource(RT_DLGINIT, dialogId);
    if (!bytes) return std::vector<DialogInitRecord>{};
    return ResourceDialogInit::parse(*bytes, error);
}

}  // namespace plat
