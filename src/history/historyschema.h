#pragma once
// The history's schema and its migrations. The same tables and the same
// steps serve SQLite and PostgreSQL; every database, a new one included,
// is brought up through the same steps, so the path from version 1 is the
// one always taken.

#include <QString>

class HistoryConnection;

namespace HistorySchema {

// 1: the first table. 2: the station's UTC offset, the front end, the
// image's SHA-256, the program's version and the MAC key with its index.
constexpr int kVersion = 2;

// A writer's database brought to kVersion (SQLite in WAL mode with full
// syncs, too). A newer schema or another program's tables are refused and
// left exactly as they are.
bool migrate(HistoryConnection &c, QString *error);
// A reader's look at the schema: `version` as found (0: no history there
// yet); a newer one or another program's tables are refused. Nothing is
// migrated.
bool inspect(HistoryConnection &c, int *version, QString *error);
// The table a query reads, in kVersion's columns whatever the version.
QString source(int version);

} // namespace HistorySchema
