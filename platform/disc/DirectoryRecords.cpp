// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/DirectoryRecords.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "disc/Intl.h"

namespace kvx::disc {

namespace {

// Turns the raw directory sectors of an ISO 9660 image into entries with names, places, sizes and
// times. The constructor finds where Rock Ridge entries start in each record; read then loads a
// folder, parses it record by record with ParseRecord, gathers the Rock Ridge entries with
// readSystemUse, and picks the name by name set. Malformed records throw DiscError for the whole
// folder, while an entry that only cannot be given goes to the damaged list. The reader keeps no
// state between calls beyond what the constructor sets, so the caller passes in the folders above
// to let loops be found.
constexpr std::size_t kSector = 2048;
// A record: length, extended attribute length, extent (both byte orders), size (both), time (7
// bytes), flags, unit size, gap, volume number (both), name length, name; then a pad byte when
// the name's length is even, then the System Use area up to the record's length.
constexpr std::size_t kRecordHead = 33;
constexpr uint8_t kFlagFolder = 0x02;
constexpr uint8_t kFlagAssociated = 0x04;
constexpr uint8_t kFlagMoreExtents = 0x80;
// Continuation areas followed for one record: real ones use one or two.
constexpr int kMostContinuations = 16;

// ISO 9660 stores many numbers twice, little-endian first. Callers point at that first copy and
// ignore the second.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string_view Bytes(const uint8_t* p, std::size_t size) {
    return {reinterpret_cast<const char*>(p), size};
}

// The name without a version suffix (";" and digits).
std::string WithoutVersion(std::string name) {
    // Only a semicolon followed by nothing but digits is cut: "A.TXT;1" becomes "A.TXT" and "A;"
    // becomes "A", but "a;b" is kept whole.
    const std::size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos &&
        name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        name.erase(semicolon);
    return name;
}

// A plain ISO 9660 name as listings show it: no version suffix, no trailing ".", case kept.
std::string PlainName(std::string_view identifier) {
    std::string name = WithoutVersion(std::string(identifier));
    // "README.;1" loses its version and then its dot, giving "README". The size check keeps a name
    // that is just "." from becoming empty.
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    return name;
}

// Shifts bind tighter than & and | here. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29
// give the bytes C3 A9. Surrogates are not checked, so the caller must replace them first.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Why a name cannot be a component of a path, or nothing when it can.
std::optional<std::string> Unsafe(const std::string& name, const char* nameSet) {
    if (name.empty())
        return intl::Format(_("unsafe name: an empty %s name"), nameSet);
    if (name == "." || name == "..")
        return intl::Format(_("unsafe name: a %s name that is \"%s\""), nameSet, name.c_str());
    if (name.find('/') != std::string::npos)
        return intl::Format(_("unsafe name: a %s name holding \"/\""), nameSet);
    if (name.find('\0') != std::string::npos)
        return intl::Format(_("unsafe name: a %s name holding a NUL byte"), nameSet);
    return std::nullopt;
}

// The name shown for an entry that cannot be given: the bytes that no path can hold are spelt
// out.
std::string Shown(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        if (c == '/')
            shown += "\\x2F";
        else if (c == '\0')
            shown += "\\x00";
        else
            shown += c;
    }
    return shown;
}

std::string Quoted(const std::string& path) {
    // Library paths start with "/", which messages leave out: "/a/b" is shown as 'a/b'.
    return "'" + (path.size() > 1 ? path.substr(1) : path) + "'";
}

// A folder of the image as messages name it.
std::string FolderWords(const std::string& path) {
    return path == "/" ? std::string(_("the root folder"))
                       : intl::Format(_("the folder %s"), Quoted(path).c_str());
}

bool IsRelocationFolderName(std::string_view name) {
    if (!name.empty() && name.front() == '.')
        name.remove_prefix(1);
    // The length is compared first because std::equal takes no end for the second range and would
    // read past "rr_moved" for a longer name. One leading dot and ASCII case are ignored, so
    // ".rr_moved" and "RR_MOVED" both match.
    return name.size() == 8 && std::equal(name.begin(), name.end(), "rr_moved", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

int64_t RecordTime(const uint8_t* t) {
    // Month and day start at 1, so a field of all zeros fails here and gives 0. A second of 60 is
    // let through for leap seconds.
    if (t[1] < 1 || t[1] > 12 || t[2] < 1 || t[2] > 31 || t[3] > 23 || t[4] > 59 || t[5] > 60)
        return 0;
    struct tm fields = {};
    fields.tm_year = t[0];
    fields.tm_mon = t[1] - 1;
    fields.tm_mday = t[2];
    fields.tm_hour = t[3];
    fields.tm_min = t[4];
    fields.tm_sec = t[5];
    const time_t utc = ::timegm(&fields);
    if (utc == static_cast<time_t>(-1))
        return 0;
    const int offset = static_cast<int8_t>(t[6]);
    // The offset is a signed count of quarter hours, subtracted to get from local time to UTC: 4
    // means one hour ahead, so 12:00 becomes 11:00 UTC. Values outside -48 to 52 (12 hours behind
    // to 13 ahead) are ignored and the time is taken as UTC.
    return static_cast<int64_t>(utc) - (offset >= -48 && offset <= 52 ? offset * 15 * 60 : 0);
}

std::string Utf8OfUtf16BigEndian(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const uint32_t unit = uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const uint32_t low = uint32_t{bytes[2 * i + 2]} << 8 | bytes[2 * i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each surrogate gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600. The extra step of i skips the low half, which would otherwise be
                // written again as U+FFFD.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
}

// One directory record's fields.
struct DirectoryReader::Record {
    uint8_t length = 0;
    uint32_t extent = 0; // after the extended attribute record
    uint64_t size = 0;
    uint8_t flags = 0;
    std::string_view identifier;
    int64_t modified = 0;
    const uint8_t* systemUse = nullptr;
    std::size_t systemUseSize = 0;
};

// What a record's Rock Ridge entries say.
struct DirectoryReader::SystemUse {
    bool hasName = false;
    std::string name;
    std::optional<uint32_t> childLink;  // CL: the relocated folder this entry stands for
    std::optional<uint32_t> parentLink; // PL: the real parent of a relocated folder
    bool relocated = false;             // RE: a relocated folder, listed where it belongs
};

namespace {

// The record at `at` of a directory's bytes, or nothing where a sector's records end. Throws
// when the record's own lengths break it.
std::optional<DirectoryReader::Record> ParseRecord(std::span<const uint8_t> bytes, std::size_t at,
                                                   std::size_t sectorEnd, const std::string& folder,
                                                   const std::string& image);

} // namespace

std::optional<std::size_t> SharingProtocolSkip(std::span<const uint8_t> rootSector) {
    if (rootSector.size() < kRecordHead + 1)
        return std::nullopt;
    const std::size_t length = rootSector[0];
    const std::size_t nameLength = rootSector[32];
    if (length < kRecordHead + 1 || length > rootSector.size() || kRecordHead + nameLength > length)
        return std::nullopt;
    const uint8_t* first = rootSector.data();
    // System Use starts at an even offset: the one-byte name of "." ends at 33 + 1 = 34 and needs
    // no pad, while a two-byte name ends at 35 and gets one, giving 36. ParseRecord works out the
    // same offset.
    const std::size_t use = kRecordHead + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    // SP is looked for at the very start of the area, since the skip it announces is not yet
    // known. Its two check bytes must match as well, so that other data starting with "SP" is not
    // taken for it.
    if (use + 7 <= length && first[use] == 'S' && first[use + 1] == 'P' && first[use + 2] >= 7 &&
        first[use + 4] == 0xBE && first[use + 5] == 0xEF)
        return first[use + 6];
    return std::nullopt;
}

DirectoryReader::DirectoryReader(std::string image, NameSet names, uint64_t sectors,
                                 const DiscEntry& root, ReadUserData read)
    : image_(std::move(image)), names_(names), sectors_(sectors), read_(std::move(read)) {
    // Without Rock Ridge names the skip stays 0 and nothing is read. A root beyond the image is
    // not reported here; readDirectory throws for it when the folder is read.
    if (names_ != NameSet::RockRidge || root.sector >= sectors_)
        return;
    uint8_t first[kSector];
    read_(root.sector, first, sizeof first);
    suspSkip_ = SharingProtocolSkip(first).value_or(0);
}

std::vector<uint8_t> DirectoryReader::readDirectory(const DiscEntry& folder) const {
    // Rounds up to whole sectors: 5000 bytes need (5000 + 2047) / 2048 = 3. The result is always a
    // multiple of kSector, which the sector loops in read and holdsOnlyRelocated rely on.
    const uint64_t sectors = (folder.size + kSector - 1) / kSector;
    // Comparing with sectors_ - folder.sector avoids a sum that could overflow, and the first test
    // keeps that subtraction from wrapping. It also comes before the allocation, so a damaged size
    // cannot ask for more memory than the image has sectors.
    if (folder.sector >= sectors_ || sectors > sectors_ - folder.sector)
        throw DiscError(image_,
                        intl::Format(_("a damaged or truncated disc image: %s lies beyond the "
                                       "end of the file"),
                                     FolderWords(folder.libPath).c_str()));
    std::vector<uint8_t> bytes(static_cast<std::size_t>(sectors * kSector));
    if (!bytes.empty())
        read_(folder.sector, bytes.data(), bytes.size());
    return bytes;
}

void DirectoryReader::readSystemUse(const uint8_t* area, std::size_t size, SystemUse& use,
                                    const std::string& where) const {
    std::vector<uint8_t> continuation;
    // The first pass reads the record's own area and each later pass one continuation. The limit
    // ends a chain of CE entries that leads back to itself, which would otherwise be followed
    // forever.
    for (int areas = 0; areas <= kMostContinuations; ++areas) {
        std::optional<uint32_t> nextBlock;
        uint32_t nextOffset = 0, nextLength = 0;
        bool stop = false;
        for (std::size_t j = 0; j + 4 <= size && !stop;) {
            const std::size_t length = area[j + 2];
            // An entry is a two-letter signature, a length that counts its own four-byte head, a
            // version and the data. A length under 4 must end the scan, because 0 would never move
            // j forward.
            if (length < 4 || j + length > size)
                break;
            const std::string_view sig = Bytes(area + j, 2);
            const uint8_t* data = area + j + 4;
            const std::size_t dataSize = length - 4;
            if (sig == "ST") {
                stop = true;
            } else if (sig == "CE" && dataSize >= 24) {
                // CE holds block, offset and length, eight bytes each in both byte orders, hence
                // the steps of 8. The jump waits until the rest of this area is read, since
                // entries after CE still count.
                nextBlock = Le32(data);
                nextOffset = Le32(data + 8);
                nextLength = Le32(data + 16);
            } else if (sig == "NM" && dataSize >= 1) {
                use.hasName = true;
                // Flags 0x02 and 0x04 stand for the folder itself and its parent and carry no
                // text. The resulting "." or ".." is later turned down by Unsafe. Other NM entries
                // append, so pieces must be met in order.
                if (data[0] & 0x02)
                    use.name = ".";
                else if (data[0] & 0x04)
                    use.name = "..";
                else
                    use.name.append(Bytes(data + 1, dataSize - 1));
            } else if (sig == "CL" && dataSize >= 8) {
                use.childLink = Le32(data);
            } else if (sig == "PL" && dataSize >= 8) {
                use.parentLink = Le32(data);
            } else if (sig == "RE") {
                use.relocated = true;
            }
            j += length;
        }
        if (stop || !nextBlock)
            return;
        // A continuation has to fit in the one sector that is read for it. nextOffset is checked
        // first, so kSector - nextOffset cannot wrap.
        if (*nextBlock >= sectors_ || nextOffset >= kSector || nextLength > kSector - nextOffset)
            throw DiscError(image_, intl::Format(_("a damaged disc image: the Rock Ridge "
                                                   "entries of %s continue outside it"),
                                                 Quoted(where).c_str()));
        // area may point into continuation: the next one is read apart, then takes its place.
        std::vector<uint8_t> next(kSector);
        read_(*nextBlock, next.data(), kSector);
        continuation.swap(next);
        area = continuation.data() + nextOffset;
        size = nextLength;
    }
    throw DiscError(image_, intl::Format(_("a damaged disc image: the Rock Ridge entries of %s "
                                           "continue without end"),
                                         Quoted(where).c_str()));
}

namespace {

std::optional<DirectoryReader::Record> ParseRecord(std::span<const uint8_t> bytes, std::size_t at,
                                                   std::size_t sectorEnd, const std::string& folder,
                                                   const std::string& image) {
    const std::size_t length = bytes[at];
    // Records do not cross sector borders, so the space left at the end of a sector is filled with
    // zeros. A zero length therefore means go on with the next sector, not the end of the folder.
    if (length == 0 || at + length > sectorEnd)
        return std::nullopt; // the rest of this sector holds no record
    const uint8_t* r = bytes.data() + at;
    const std::size_t nameLength = r[32];
    if (length < kRecordHead + 1 || kRecordHead + nameLength > length)
        throw DiscError(
            image, intl::Format(_("a damaged disc image: a directory record of %s is malformed"),
                                FolderWords(folder).c_str()));
    DirectoryReader::Record record;
    record.length = static_cast<uint8_t>(length);
    // The data starts after the extended attribute record, whose length in blocks is r[1]: extent
    // 100 with a length of 2 gives 102.
    record.extent = Le32(r + 2) + r[1];
    record.size = Le32(r + 10);
    record.modified = RecordTime(r + 18);
    record.flags = r[25];
    record.identifier = Bytes(r + kRecordHead, nameLength);
    const std::size_t use = kRecordHead + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    if (use < length) {
        record.systemUse = r + use;
        record.systemUseSize = length - use;
    }
    return record;
}

} // namespace

// Checks that a child link leads to a real folder that names holder as its parent, then fills in
// entry's size and time from that folder's "." record, as the link's own record does not describe
// the folder. Returns an empty string on success, otherwise the reason for the damaged list.
// entry.sector must already hold the link's target.
std::string DirectoryReader::relocatedFolder(const DiscEntry& holder, DiscEntry& entry) const {
    // The relocated folder's first records are its "." (itself, with its size) and ".." (whose PL
    // names the folder that holds the link: a link from anywhere else is damage).
    const uint32_t sector = entry.sector;
    if (sector >= sectors_)
        return _("damaged folder link: a Rock Ridge link to a folder beyond the end of the disc "
                 "image");
    // A DiscError from the linked sector is turned into a reason, so one bad link costs one entry
    // and the rest of the holder's folder can still be listed.
    try {
        uint8_t first[kSector];
        read_(sector, first, sizeof first);
        const std::span<const uint8_t> bytes(first, sizeof first);
        const std::optional<Record> self = ParseRecord(bytes, 0, kSector, holder.libPath, image_);
        // The name of "." is a single zero byte, so the view needs its explicit length; a plain
        // literal would be empty. A folder's "." must also give the folder's own sector, which
        // tells a real folder start from other data.
        if (!self || self->identifier != std::string_view("\0", 1) ||
            !(self->flags & kFlagFolder) || self->extent != sector)
            return _("damaged folder link: a Rock Ridge link to something that is not a folder");
        const std::optional<Record> parent =
            ParseRecord(bytes, self->length, kSector, holder.libPath, image_);
        SystemUse use;
        if (parent && parent->identifier == std::string_view("\1", 1) && parent->systemUse) {
            // The skip is capped at the area's size, because the subtraction on the next line
            // would wrap for an area shorter than the skip.
            const std::size_t skip = std::min(suspSkip_, parent->systemUseSize);
            readSystemUse(parent->systemUse + skip, parent->systemUseSize - skip, use,
                          holder.libPath);
        }
        if (!use.parentLink || *use.parentLink != holder.sector)
            return _("damaged folder link: a Rock Ridge link to a folder that belongs elsewhere");
        entry.size = self->size;
        entry.modified = self->modified;
        return {};
    } catch (const DiscError&) {
        return _("damaged folder link: a Rock Ridge link to something that is not a folder");
    }
}

// True only if there is at least one entry besides "." and ".." and all such entries carry RE. An
// empty folder gives false and so stays in the listing.
bool DirectoryReader::holdsOnlyRelocated(const DiscEntry& folder) const {
    try {
        const std::vector<uint8_t> bytes = readDirectory(folder);
        bool any = false;
        for (std::size_t sector = 0; sector < bytes.size(); sector += kSector) {
            for (std::size_t at = sector; at < sector + kSector;) {
                const std::optional<Record> record =
                    ParseRecord(bytes, at, sector + kSector, folder.libPath, image_);
                if (!record)
                    break;
                at += record->length;
                if (record->identifier.size() == 1 && record->identifier[0] <= 1)
                    continue;
                SystemUse use;
                if (record->systemUse) {
                    const std::size_t skip = std::min(suspSkip_, record->systemUseSize);
                    readSystemUse(record->systemUse + skip, record->systemUseSize - skip, use,
                                  folder.libPath);
                }
                if (!use.relocated)
                    return false;
                any = true;
            }
        }
        return any;
    } catch (const DiscError&) {
        return false; // shown, and its own listing says what is wrong
    }
}

FolderRecords DirectoryReader::read(const DiscEntry& folder,
                                    std::span<const FolderOnPath> above) const {
    FolderRecords out;
    const auto damaged = [&](const std::string& name, std::string reason) {
        // The number of entries given so far records where the damaged one stood among them.
        out.damaged.push_back(DamagedEntry{out.entries.size(), Shown(name), std::move(reason)});
    };
    if (folder.size == 0) {
        damaged(std::string(), _("damaged folder: its directory record gives it 0 bytes, so "
                                 "none of its entries can be read"));
        return out;
    }
    const char* nameSet = names_ == NameSet::RockRidge ? "Rock Ridge"
                          : names_ == NameSet::Joliet  ? "Joliet"
                                                       : "ISO 9660";
    const std::vector<uint8_t> bytes = readDirectory(folder);
    const std::string parentPath = folder.libPath == "/" ? std::string() : folder.libPath;

    // A file in several extents: its records follow one another with the same identifier, all
    // but the last flagged; the entry is made from the first and grows with each.
    std::optional<DiscEntry> pending;
    std::string pendingIdentifier;

    for (std::size_t sector = 0; sector < bytes.size(); sector += kSector) {
        for (std::size_t at = sector; at < sector + kSector;) {
            const std::optional<Record> found =
                ParseRecord(bytes, at, sector + kSector, folder.libPath, image_);
            if (!found)
                break;
            const Record& record = *found;
            at += record.length;
            if (record.identifier.size() == 1 && record.identifier[0] <= 1)
                continue; // "." and ".."
            if (record.flags & kFlagAssociated)
                continue; // another system's part of a file (a resource fork), not an entry

            SystemUse use;
            if (names_ == NameSet::RockRidge && record.systemUse) {
                const std::size_t skip = std::min(suspSkip_, record.systemUseSize);
                // The path passed here uses the plain ISO name, as the Rock Ridge name is not
                // known until these entries are read. It serves error messages only.
                readSystemUse(record.systemUse + skip, record.systemUseSize - skip, use,
                              parentPath + "/" + PlainName(record.identifier));
            }

            // This comes before the name is worked out, since later extents add only their place
            // and size. Identifiers are compared as raw bytes, version included. A file of three
            // extents arrives as two flagged records and one unflagged, which completes it.
            if (pending && record.identifier == pendingIdentifier) {
                pending->extents.push_back(DiscExtent{record.extent, record.size});
                pending->size += record.size;
                if (!(record.flags & kFlagMoreExtents)) {
                    out.entries.push_back(std::move(*pending));
                    pending.reset();
                }
                continue;
            }
            if (pending) {
                // A different record came before the last extent, so the unfinished file is
                // reported instead of being listed with too small a size. The current record is
                // then handled as usual.
                damaged(pending->name, _("damaged file: recorded in several extents, the last "
                                         "of which is missing"));
                pending.reset();
            }
            if (use.relocated)
                continue; // listed where it belongs, through its parent's link

            DiscEntry entry;
            switch (names_) {
            case NameSet::RockRidge:
                entry.name = use.hasName ? use.name : PlainName(record.identifier);
                break;
            case NameSet::Joliet:
                entry.name = WithoutVersion(Utf8OfUtf16BigEndian(std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(record.identifier.data()),
                    record.identifier.size())));
                break;
            case NameSet::Iso9660:
                entry.name = PlainName(record.identifier);
                break;
            }
            // The record of a child link is written as a file, so CL alone has to make the entry a
            // folder. Its sector likewise comes from the link and not from the record's extent.
            entry.isFolder = (record.flags & kFlagFolder) != 0 || use.childLink.has_value();
            entry.size = record.size;
            entry.sector = use.childLink ? *use.childLink : record.extent;
            entry.modified = record.modified;
            entry.libPath = parentPath + "/" + entry.name;

            // Must come before the entry is used any further, since libPath is already built from
            // this name and a "/" or ".." in it would point somewhere else.
            if (const std::optional<std::string> why = Unsafe(entry.name, nameSet)) {
                damaged(entry.name, *why);
                continue;
            }
            if (entry.isFolder) {
                std::string loop;
                // A folder is known by its sector. One that matches this folder or one above it
                // would make a caller that walks the tree descend without end. Linked folders are
                // covered too, as entry.sector already holds the link's target.
                if (entry.sector == folder.sector) {
                    loop = intl::Format(_("folder loop: it leads back to %s, which holds it"),
                                        FolderWords(folder.libPath).c_str());
                } else {
                    for (const FolderOnPath& up : above) {
                        if (up.sector == entry.sector) {
                            loop = intl::Format(_("folder loop: it leads back to %s"),
                                                FolderWords(up.path).c_str());
                            break;
                        }
                    }
                }
                if (!loop.empty()) {
                    damaged(entry.name, loop);
                    continue;
                }
                if (use.childLink) {
                    // Has to run before holdsOnlyRelocated and before the entry is stored, because
                    // until then the size is that of the link's record and not of the folder.
                    if (std::string why = relocatedFolder(folder, entry); !why.empty()) {
                        damaged(entry.name, why);
                        continue;
                    }
                }
                // The folder a relocating image maker put the deep folders in: gone from the
                // listing once they are in their places, unless something of its own is left.
                if (above.empty() && names_ == NameSet::RockRidge &&
                    IsRelocationFolderName(entry.name) && holdsOnlyRelocated(entry))
                    continue;
            } else if (record.flags & kFlagMoreExtents) {
                // The first extent is kept in the list as well as in entry.sector and entry.size,
                // so extents describes the whole file. A file with one extent leaves the list
                // empty.
                entry.extents.push_back(DiscExtent{record.extent, record.size});
                pending = std::move(entry);
                pendingIdentifier = std::string(record.identifier);
                continue;
            }
            out.entries.push_back(std::move(entry));
        }
    }
    // The folder can end while a file still waits for its last extent; no later record is left to
    // report it, so it is done here.
    if (pending)
        damaged(pending->name, _("damaged file: recorded in several extents, the last of which "
                                 "is missing"));
    return out;
}

} // namespace kvx::disc
