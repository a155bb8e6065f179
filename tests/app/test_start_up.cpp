// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up pieces that need no window: the command line and the single-instance lock.
#include "app/command_line.h"
#include "central/central.h"
#include "core/version.h"
#include "system/single_instance.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestStartUp : public QObject {
    Q_OBJECT

private slots:
    void singleInstanceLock() {
        QTemporaryDir dir;
        SingleInstance first(dir.path() + "/belvoran.lock");
        QCOMPARE(first.TryLock(), SingleInstance::Acquired);
        SingleInstance broken(dir.path() + "/no/such/folder/belvoran.lock");
        QCOMPARE(broken.TryLock(), SingleInstance::Unavailable);
        SingleInstance holder(dir.path() + "/other.lock");
        QCOMPARE(holder.TryLockDatabase(dir.path() + "/a.db"), SingleInstance::Acquired);
        QCOMPARE(SingleInstance(dir.path() + "/other2.lock").TryLockDatabase(dir.path() + "/a.db"),
                 SingleInstance::HeldByAnother);
    }

    // A copy that ended without letting go of its locks (killed, crashed) leaves them to the
    // next start, also when the guard file of the takeover cannot be written (a full disk).
    void locksOfAnEndedCopyAreTakenOver() {
        QTemporaryDir dir;
        QProcess probe; // the pid of a process that has ended
        probe.start("sh", {"-c", "echo $$"});
        QVERIFY(probe.waitForFinished());
        const QByteArray deadPid = probe.readAllStandardOutput().trimmed();
        for (const QString& name : {QString("belvoran.lock"), QString("Music.db.lock")}) {
            QFile stale(dir.path() + "/" + name);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write(deadPid + "\nbelvoran\n" + QSysInfo::machineHostName().toUtf8() + "\n" +
                        QSysInfo::machineUniqueId() + "\n");
            stale.close();
            QVERIFY(QDir(dir.path()).mkdir(name + ".rmlock")); // cannot be written
        }
        SingleInstance next(dir.path() + "/belvoran.lock");
        QCOMPARE(next.TryLock(), SingleInstance::Acquired);
        QCOMPARE(next.TryLockDatabase(dir.path() + "/Music.db"), SingleInstance::Acquired);
    }

    void commandLine() {
        QCOMPARE(ParseCommandLine({"belvoran"}).action, CommandLine::Run);
        auto cl = ParseCommandLine({"belvoran", "--database", "/tmp/a b.db"});
        QCOMPARE(cl.action, CommandLine::Run);
        QCOMPARE(cl.database, QString("/tmp/a b.db"));
        QCOMPARE(ParseCommandLine({"belvoran", "--database=/x.db"}).database, QString("/x.db"));
        QCOMPARE(ParseCommandLine({"belvoran", "--database"}).action, CommandLine::Error);
        QCOMPARE(ParseCommandLine({"belvoran", "--bogus"}).action, CommandLine::Error);
        QCOMPARE(ParseCommandLine({"belvoran", "--help"}).action, CommandLine::ShowHelp);
        QCOMPARE(ParseCommandLine({"belvoran", "--version"}).action, CommandLine::ShowVersion);
        QVERIFY(QRegularExpression("^\\d+\\.\\d+$").match(kProgramVersion).hasMatch());
        QCOMPARE(VersionText(), "belvoran " + kProgramVersion);
        QCOMPARE(UsageErrorText(ParseCommandLine({"belvoran", "--database"}).error),
                 QString("belvoran: --database needs a file path\n"
                         "Try 'belvoran --help' for more information.\n"));
    }

    // Following goes with a site; a password never reaches the store or the autostart entry.
    void centralOptions() {
        auto cl =
            ParseCommandLine({"belvoran", "--central=belvoran", "--site", "一号楼", "--edit"});
        QVERIFY(cl.action == CommandLine::Run && cl.edit && cl.site == "一号楼");
        QCOMPARE(ParseCommandLine({"belvoran", "--central", "x"}).action, CommandLine::Error);
        QCOMPARE(ParseCommandLine({"belvoran", "--edit"}).action, CommandLine::Error);
        QString options, error;
        QVERIFY(CentralConnectOptions("belvoran", &options, &error));
        QVERIFY(options.startsWith("service='belvoran' connect_timeout=5"));
        QVERIFY(CentralConnectOptions("postgresql://bells@srv:5433/db?sslmode=require", &options,
                                      &error));
        QVERIFY(
            options.startsWith("host='srv' port=5433 dbname='db' user='bells' sslmode='require'"));
        QVERIFY(!CentralConnectOptions("postgresql://bells:secret@srv/db", &options, &error));
        QVERIFY(!CentralConnectOptions("host=srv password=secret", &options, &error));
        QVERIFY(error.contains("~/.pgpass"));
        // In any spelling, and never said back.
        for (const char* c :
             {"POSTGRESQL://bells:secret@srv/db", "Postgres://bells:secret@srv",
              "postgresql://srv/db?PassWord=secret", "host=srv PASSWORD = secret",
              "bells:secret@srv/db", "mysql://bells:secret@srv",
              "postgresql://srv?pass%77ord=secret", "host=srv sslpassword=secret"}) {
            QVERIFY2(!CentralConnectOptions(c, &options, &error), c);
            QVERIFY2(!error.contains("secret"), qPrintable(error));
        }
        // Whatever else libpq takes, and a malformed string in libpq's words.
        QVERIFY(CentralConnectOptions("postgresql://h1:5432,%2Frun%2Fpg:5433/db?connect_timeout=9",
                                      &options, &error));
        QVERIFY(
            options.startsWith("host='h1,/run/pg' port=5432,5433 dbname='db' connect_timeout=9 k"));
        QVERIFY(!CentralConnectOptions("host=srv bogus=1", &options, &error));
        QVERIFY2(error.endsWith("invalid connection option \"bogus\""), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestStartUp)
#include "test_start_up.moc"
