#include "panel/reasons.h"

#include "image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace q7352 {
namespace {

struct Reason {
    int error_number;
    const char* text;
};

// The errors that opening, writing and starting a program in a folder of the operator's
// can meet.
const Reason kReasons[] = {
    {EPERM, "不允许的操作"},
    {ENOENT, "文件或文件夹不存在"},
    {EIO, "输入输出错误"},
    {ENXIO, "设备或地址不存在"},
    {E2BIG, "参数列表太长"},
    {ENOEXEC, "不是可以运行的程序格式"},
    {EAGAIN, "资源暂时不可用"},
    {ENOMEM, "内存不足"},
    {EACCES, "没有访问权限"},
    {EBUSY, "设备或资源正忙"},
    {EEXIST, "文件已存在"},
    {ENODEV, "设备不存在"},
    {ENOTDIR, "路径中有一项不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {EINVAL, "无效的参数"},
    {ENFILE, "系统中打开的文件太多"},
    {EMFILE, "打开的文件太多"},
    {ETXTBSY, "程序文件正在被写入"},
    {EFBIG, "文件太大"},
    {ENOSPC, "磁盘空间不足"},
    {EROFS, "只读文件系统"},
    {EMLINK, "链接太多"},
    {ENAMETOOLONG, "文件名太长"},
    {ELOOP, "符号链接的层数太多"},
    {EDQUOT, "超出磁盘配额"},
    {ESTALE, "网络文件句柄已失效"},
};

} // namespace

QString reason_text(int error_number) {
    const auto found = std::find_if(std::begin(kReasons), std::end(kReasons), [&](const Reason& r) {
        return r.error_number == error_number;
    });
    if (found != std::end(kReasons)) {
        return QString::fromUtf8(found->text);
    }
    return QString::fromLocal8Bit(std::strerror(error_number));
}

QString reason_text(const std::error_code& error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return reason_text(error.value());
    }
    if (error == not_an_ordinary_file()) {
        return QStringLiteral("不是普通文件");
    }
    return QString::fromLocal8Bit(error.message());
}

} // namespace q7352
