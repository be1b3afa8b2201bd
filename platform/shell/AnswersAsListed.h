// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A caller that asks about every folder of a listing while it lists them (a folder tree filling a
// branch) need not have each one looked at again on the disk just after the listing saw it. While
// one of these is open on this thread, a folder entry (an id the listing marked as a folder) is
// answered for as the listing saw it: a folder, a link or not, named as listed. Whether it holds
// folders of its own is then offered (SFGAO_HASSUBFOLDER) rather than found out, which would read
// every one of them: the caller asks again, outside the scope, when the answer is needed. A "no"
// is never offered, so an answer without the bit still holds.
//
// Only what the listing itself told is taken on trust; files, disc images and everything asked
// outside the scope are looked at as always. Scopes nest; the answers go back to being looked at
// when the outermost one closes.

namespace shell {

class AnswersAsListed {
public:
    AnswersAsListed();
    ~AnswersAsListed();
    AnswersAsListed(const AnswersAsListed&) = delete;
    AnswersAsListed& operator=(const AnswersAsListed&) = delete;

    // Whether one is open on this thread.
    static bool Open();
};

} // namespace shell
