#pragma once
#include <string>

inline std::string WinTestHelper() { return std::string(QM_BINARY_DIR) + "/tests/platform/win/qm_win_test_helper"; }
