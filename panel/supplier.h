// The supplier's details: the four lines of the contact list and the ownership line of the
// welcome page. The telephone and fax numbers are left for the supplier to fill in here.
#pragma once

#include <array>

namespace q7352::supplier {

inline constexpr const char* kName = "Zelmor";

inline constexpr std::array<const char*, 4> kContactLines = {
    "Zelmor网络",
    "电话：（待供应商填写）",
    "传真：（待供应商填写）",
    "网址：www.example.com",
};

inline constexpr const char* kOwnershipLine = "版权所有 © Zelmor网络";

} // namespace q7352::supplier
