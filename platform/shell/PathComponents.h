// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Walking a path typed relative to a folder, one component at a time, the same way on the disk
// and inside a disc image.

#include <algorithm>
#include <string_view>

#include "shell/ShellTypes.h"

namespace shell {

// Hands step each component of a relative path with what follows it, passing over empty
// components and "."; ".." is refused, as a path below a folder never leaves it. step answers
// S_OK to go on, S_FALSE when it has taken what follows itself (which ends the walk as a
// success), or a failure, which is the walk's result.
template <class Step> HRESULT WalkComponents(std::string_view relative, Step&& step) {
    std::size_t pos = 0;
    while (pos < relative.size()) {
        const std::size_t end = std::min(relative.find('/', pos), relative.size());
        const std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return E_INVALIDARG;
        const HRESULT hr = step(part, relative.substr(std::min(pos, relative.size())));
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_OK;
    }
    return S_OK;
}

} // namespace shell
