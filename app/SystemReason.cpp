// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemReason.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include "gui/Text.h"

namespace app {

namespace {

// The words of the errors a person meets with files and discs, Japanese as the source text.
const char* OwnWording(int errorNumber) {
    // QT_TRANSLATE_NOOP only marks the text for the translation tools and yields it unchanged.
    // SystemReason translates it on each call, and its context string must match the one here.
    switch (errorNumber) {
    case ENOENT:
        return QT_TRANSLATE_NOOP("SystemReason", "ファイルまたはフォルダーが見つかりません。");
    case EACCES:
        return QT_TRANSLATE_NOOP("SystemReason", "アクセスが拒否されました。");
    case EROFS:
        return QT_TRANSLATE_NOOP("SystemReason", "読み取り専用のディスクには書き込めません。");
    case ENOSPC:
        return QT_TRANSLATE_NOOP("SystemReason", "ディスクの空き容量が足りません。");
    case EISDIR:
        return QT_TRANSLATE_NOOP("SystemReason", "ファイルではなくフォルダーです。");
    case ENOTDIR:
        return QT_TRANSLATE_NOOP("SystemReason", "パスの途中にフォルダーでないものがあります。");
    case ENAMETOOLONG:
        return QT_TRANSLATE_NOOP("SystemReason", "ファイル名またはパスが長すぎます。");
    case EIO:
        return QT_TRANSLATE_NOOP("SystemReason", "ディスクの読み書き中にエラーが発生しました。");
    default:
        // Tells SystemReason to fall back on the given reason; 0 ends up here too.
        return nullptr;
    }
}

} // namespace

QString SystemReason(int errorNumber, const std::string& reason) {
    if (const char* words = OwnWording(errorNumber))
        return QCoreApplication::translate("SystemReason", words);
    if (!reason.empty())
        return gui::DisplayText(reason);
    // strerror(0) would describe success, so 0 without a reason gives an empty string instead, and
    // WordFileError then adds no reason line.
    if (errorNumber != 0)
        return gui::DisplayText(std::strerror(errorNumber));
    return QString();
}

} // namespace app
