#include "link/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {

namespace {

// The group that may open the device, as the operator has to name it to join it.
std::string device_group(const std::string& device, std::string_view usual_group) {
    struct stat info;
    if (::stat(device.c_str(), &info) != 0) {
        return std::string(usual_group);
    }
    if (const group* entry = ::getgrgid(info.st_gid)) {
        return entry->gr_name;
    }
    return std::to_string(info.st_gid);
}

std::string user_name() {
    if (const passwd* entry = ::getpwuid(::getuid())) {
        return entry->pw_name;
    }
    return std::to_string(::getuid());
}

} // namespace

std::string permission_advice(const std::string& device, std::string_view usual_group) {
    const std::string group = device_group(device, usual_group);
    return "permission denied: join the group '" + group + "' that owns " + device + " (adduser " +
           user_name() + " " + group + ", then log in again)";
}

} // namespace q7352
