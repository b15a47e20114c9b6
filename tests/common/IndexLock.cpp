// Another program on the store's index, as a second workstation on the same
// home folder or a backup tool would be: it takes the lock it is told to
// ("immediate", "exclusive", or "read": a transaction that has only read),
// says "locked", holds it until a line comes on its input, then ends the
// transaction and says "released".

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <cstring>

namespace {

bool run(const QString& index, const char* mode)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other program");
    db.setDatabaseName(index);
    if (!db.open())
        return false;
    QSqlQuery query(db);
    const bool reading = std::strcmp(mode, "read") == 0;
    if (!query.exec(reading ? QString("begin") : QString("begin ") + mode))
        return false;
    // A deferred transaction holds its shared lock from its first read to its end.
    if (reading && !(query.exec("select count(*) from Study") && query.next()))
        return false;
    query.finish();
    std::printf("locked\n");
    std::fflush(stdout);
    char line[8];
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    if (!query.exec("commit"))
        return false;
    std::printf("released\n");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const bool done = run(QString::fromLocal8Bit(argv[1]), argv[2]);
    QSqlDatabase::removeDatabase("other program");
    return done ? 0 : 1;
}
