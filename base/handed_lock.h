// SPDX-License-Identifier: GPL-2.0-or-later
// A port's lock that a program holds across several runs of the tools (vlanctl's set: its
// read, its write and its check) and hands down to each tool it starts: the descriptor that
// holds the lock stays open in the tool, and Q7352_HELD_LOCK names it. A tool that finds its
// port's lock held goes on only when that descriptor is what holds it.
#pragma once

namespace q7352 {

inline constexpr char kHeldLockVariable[] = "Q7352_HELD_LOCK";

// Whether the lock on the file that fd is open on is held by the descriptor handed down: the
// one that Q7352_HELD_LOCK names is open on the same file and holds its lock. Any other
// descriptor hands down nothing: one on another file, or one that holds no lock while
// another run does. A descriptor on the file that nobody holds takes the lock here.
bool lock_handed_down(int fd);

} // namespace q7352
