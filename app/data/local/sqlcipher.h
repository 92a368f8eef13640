#pragma once

// The only way the database code reaches the C library: SQLCipher's own
// header with its codec API switched on, never the plain SQLite one.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
