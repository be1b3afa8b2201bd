// libFuzzer target: any bytes as a disc image (or a cue sheet) are opened, every folder is
// listed and every file read as the scan and the extraction would. A failure must be a
// DiscError; nothing may crash, hang or read out of bounds.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disc/CueSheet.h"
#include "disc/DiscImage.h"

namespace {

using kvx::disc::DiscEntry;
using kvx::disc::DiscError;
using kvx::disc::DiscImage;

void Walk(DiscImage& image, const DiscEntry& folder, std::set<uint32_t>& onWay, int& budget) {
    if (!onWay.insert(folder.sector).second || --budget < 0)
        return;
    std::vector<uint8_t> buffer(2352 * 4);
    for (const DiscEntry& entry : image.list(folder)) {
        if (--budget < 0)
            break;
        try {
            if (entry.isFolder) {
                Walk(image, entry, onWay, budget);
            } else {
                uint8_t head[16];
                const std::size_t n = entry.size < sizeof head ? entry.size : sizeof head;
                image.read(entry, 0, head, n, buffer);
                const uint64_t tail = entry.size < 5000 ? entry.size : 5000;
                std::vector<uint8_t> bytes(tail);
                image.read(entry, entry.size - tail, bytes.data(), bytes.size(), buffer);
            }
        } catch (const DiscError&) {
        }
    }
    onWay.erase(folder.sector);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (kvx::disc::LooksLikeCueSheet(text))
        (void)kvx::disc::ParseCueSheet(text);

    const int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    try {
        std::unique_ptr<DiscImage> image = DiscImage::open("/proc/self/fd/" + std::to_string(fd));
        std::set<uint32_t> onWay;
        int budget = 2000;
        Walk(*image, image->root(), onWay, budget);
        (void)image->lookup("A/B/C");
    } catch (const DiscError&) {
    }
    ::close(fd);
    return 0;
}
