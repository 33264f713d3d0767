// Arbitrary bytes as the archive extension's payloads: the decoders must never crash, read out
// of bounds or throw, and what they accept must encode back to a payload they accept again. The
// first byte is the number of scan-list records the listing must describe; the payload follows.
#include <cstdint>
#include <cstdlib>

#include "segment/seg_extension.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t records = data[0];
    ++data;
    --size;
    if (std::shared_ptr<ok::ArcListing> l = ok::DecodeListing(data, size, records)) {
        const std::vector<uint8_t> again = ok::EncodeListing(*l);
        const std::shared_ptr<ok::ArcListing> back = ok::DecodeListing(again.data(), again.size(), records);
        if (!back || back->files.size() != l->files.size() || back->items.size() != l->items.size() ||
            back->setList != l->setList)
            std::abort();
    }
    if (std::shared_ptr<ok::ArcDigests> d = ok::DecodeDigests(data, size)) {
        const std::vector<uint8_t> again = ok::EncodeDigests(*d);
        const std::shared_ptr<ok::ArcDigests> back = ok::DecodeDigests(again.data(), again.size());
        if (!back || back->entries != d->entries) std::abort();
    }
    return 0;
}
