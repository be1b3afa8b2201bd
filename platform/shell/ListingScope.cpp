#include "shell/ListingScope.h"

namespace shell {

namespace {
thread_local int depth = 0;
thread_local uint64_t current = 0;
thread_local uint64_t opened = 0;
} // namespace

ListingScope::ListingScope() {
    if (depth++ == 0)
        current = ++opened;
}

ListingScope::~ListingScope() {
    if (--depth == 0)
        current = 0;
}

uint64_t ListingScope::Current() {
    return current;
}

} // namespace shell
