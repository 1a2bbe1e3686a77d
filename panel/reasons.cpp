// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/reasons.h"

#include "image/image_file.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace q7352 {
namespace {

// Turns a failed operation's error into the text that a message shows. An error number is looked
// up in kReasons and the text found there is translated at the time of the call; a number without
// a row gets the C library's wording. The error_code overload hands generic and system errors to
// the number overload, words not_an_ordinary_file itself, and leaves the rest to the error's own
// message. The table holds only source texts, since QT_TRANSLATE_NOOP marks a string and
// translates nothing.
struct Reason {
    int error_number;
    const char* text;
};

// The errors that opening, writing and starting a program in a folder of the operator's
// can meet.
const Reason kReasons[] = {
    {EPERM, QT_TRANSLATE_NOOP("q7352::reasons", "不允许的操作")},
    {ENOENT, QT_TRANSLATE_NOOP("q7352::reasons", "文件或文件夹不存在")},
    {EIO, QT_TRANSLATE_NOOP("q7352::reasons", "输入输出错误")},
    {ENXIO, QT_TRANSLATE_NOOP("q7352::reasons", "设备或地址不存在")},
    {E2BIG, QT_TRANSLATE_NOOP("q7352::reasons", "参数列表太长")},
    {ENOEXEC, QT_TRANSLATE_NOOP("q7352::reasons", "不是可以运行的程序格式")},
    {EAGAIN, QT_TRANSLATE_NOOP("q7352::reasons", "资源暂时不可用")},
    {ENOMEM, QT_TRANSLATE_NOOP("q7352::reasons", "内存不足")},
    {EACCES, QT_TRANSLATE_NOOP("q7352::reasons", "没有访问权限")},
    {EBUSY, QT_TRANSLATE_NOOP("q7352::reasons", "设备或资源正忙")},
    {EEXIST, QT_TRANSLATE_NOOP("q7352::reasons", "文件已存在")},
    {ENODEV, QT_TRANSLATE_NOOP("q7352::reasons", "设备不存在")},
    {ENOTDIR, QT_TRANSLATE_NOOP("q7352::reasons", "路径中有一项不是文件夹")},
    {EISDIR, QT_TRANSLATE_NOOP("q7352::reasons", "这是一个文件夹")},
    {EINVAL, QT_TRANSLATE_NOOP("q7352::reasons", "无效的参数")},
    {ENFILE, QT_TRANSLATE_NOOP("q7352::reasons", "系统中打开的文件太多")},
    {EMFILE, QT_TRANSLATE_NOOP("q7352::reasons", "打开的文件太多")},
    {ETXTBSY, QT_TRANSLATE_NOOP("q7352::reasons", "程序文件正在被写入")},
    {EFBIG, QT_TRANSLATE_NOOP("q7352::reasons", "文件太大")},
    {ENOSPC, QT_TRANSLATE_NOOP("q7352::reasons", "磁盘空间不足")},
    {EROFS, QT_TRANSLATE_NOOP("q7352::reasons", "只读文件系统")},
    {EMLINK, QT_TRANSLATE_NOOP("q7352::reasons", "链接太多")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("q7352::reasons", "文件名太长")},
    {ELOOP, QT_TRANSLATE_NOOP("q7352::reasons", "符号链接的层数太多")},
    {EDQUOT, QT_TRANSLATE_NOOP("q7352::reasons", "超出磁盘配额")},
    {ESTALE, QT_TRANSLATE_NOOP("q7352::reasons", "网络文件句柄已失效")},
};

} // namespace

QString reason_text(int error_number) {
    const auto found = std::find_if(std::begin(kReasons), std::end(kReasons), [&](const Reason& r) {
        return r.error_number == error_number;
    });
    if (found != std::end(kReasons)) {
        // The context must be the one that the table's texts are marked with: under another, no
        // translation is found and the Chinese source text comes back.
        return QCoreApplication::translate("q7352::reasons", found->text);
    }
    // strerror answers in the locale's encoding, so the bytes are decoded as local text.
    return QString::fromLocal8Bit(std::strerror(error_number));
}

QString reason_text(const std::error_code& error) {
    // The category is checked before the value because numbers mean something only within their
    // category: a 2 from some other one would otherwise read as ENOENT, a missing file.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return reason_text(error.value());
    }
    if (error == not_an_ordinary_file()) {
        return QCoreApplication::translate("q7352::reasons", "不是普通文件");
    }
    return QString::fromLocal8Bit(error.message());
}

} // namespace q7352
