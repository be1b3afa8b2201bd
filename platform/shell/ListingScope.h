#pragma once

// A listing in progress: while one is open on this thread, what cannot change within one listing
// is worked out once for it instead of once for every item (the desktop folder, whether the mount
// table changed, the type of the name last asked about). The next listing asks again.

#include <cstdint>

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
};

} // namespace shell
