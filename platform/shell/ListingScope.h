// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A listing in progress: while one is open on this thread, what cannot change within one listing
// is worked out once for it instead of once for every item (the desktop folder, whether the mount
// table changed, the type of the name last asked about). The next listing asks again.

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace shell {

class ListingScope {
public:
    ListingScope();
    ~ListingScope();
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

    // The outermost open listing of this thread, 0 when none is open: a value cached under one
    // number holds while the same number is current.
    static uint64_t Current();
    // Calls release on this thread when its outermost listing closes, for a cache that is worth
    // nothing after the listing and large while it runs. Registered once per cache.
    static void ReleaseAtClose(void (*release)());
};

// statx() of a path (following a last link or not) for its basic data and birth time: 0, or -1
// with errno. Within a listing the last answers for a path are kept, since the attributes, the
// icon, the type and the find data of one item each ask; a path that is no link answers for both.
int ListingStat(const std::string& path, bool follow, struct statx& data);
// access() of a path: 0, or -1 with errno. Within a listing the answer is asked afresh, but of
// the item's name in its folder, which the listing opens once.
int ListingAccess(const std::string& path, int mode);

} // namespace shell
