// Preconditions. A failed one prints
//   Assertion failed: <expression>, module <module>, line <n>
// on standard error and aborts the process. Outside input must be checked
// by the front end before it can reach one of these.
#pragma once

[[noreturn]] void latmeshAssertFailed(const char* expression, const char* module, int line);

/// Checks `expr`; on failure reports `text` (the expression as written) for `module`.
#define LATMESH_ASSERT_TEXT(expr, text, module) \
    ((expr) ? static_cast<void>(0) : latmeshAssertFailed(text, module, __LINE__))
