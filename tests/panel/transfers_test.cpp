// SPDX-License-Identifier: GPL-2.0-or-later
// The command bar's tests in one program, in the order that transfers_test.h declares them.
#include "transfers_test.h"

#include <QTest>

QTEST_MAIN(TransfersTest)
