/*
 * Explains why a device node cannot be opened, and finds stable names for serial adapters. The
 * overload that takes a path gathers facts from the system and passes them to the other one, which
 * only words them. That one tests the facts in a fixed order, and the first obstacle found decides
 * the message.
 */
#include "link/port_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace keldra {

QString portAccessHelp(const PortAccessFacts &facts) {
    const QString who = facts.user.isEmpty() ? QStringLiteral("your user") : QStringLiteral("your user (%1)").arg(facts.user);
    if (facts.group.isEmpty())
        return QStringLiteral("%1 cannot be opened for reading and writing by %2. Check its permissions.")
            .arg(facts.path, who);
    // Tested before membership, because joining a group that has no access itself would not help.
    if (!facts.groupCanReadWrite)
        return QStringLiteral("%1 cannot be opened for reading and writing by %2, and its group \"%3\" has no "
                              "access to it either. Ask the administrator for a udev rule that gives the group "
                              "\"dialout\" read and write access to the adapter.")
            .arg(facts.path, who, facts.group);
    if (!facts.userInGroup)
        return QStringLiteral("%1 belongs to the group \"%2\", and %3 is not in it. Add yourself with: sudo "
                              "usermod -aG %2 $USER — then log out and in again.")
            .arg(facts.path, facts.group, who);
    // Reached when the user database lists the user but this process lacks the group: a running
    // session keeps the groups it started with.
    if (!facts.sessionHasGroup)
        return QStringLiteral("%1 is in the group \"%2\" of %3, but this session started before that: log out "
                              "and in again (or start the program from a shell after: newgrp %2).")
            .arg(who.left(1).toUpper() + who.mid(1), facts.group, facts.path);
    return {};
}

QString portAccessHelp(const QString &path) {
    struct stat node {};
    if (::stat(QFile::encodeName(path).constData(), &node) != 0)
        return {};
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return {};

    PortAccessFacts facts;
    facts.path = path;
    // Both bits are required: mode 0660 passes, 0640 does not.
    facts.groupCanReadWrite = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // A group id without a name leaves the field empty, which leads to the general message.
    if (const struct group *g = ::getgrgid(node.st_gid))
        facts.group = QString::fromLocal8Bit(g->gr_name);

    const uid_t uid = ::geteuid();
    gid_t primary = ::getegid();
    if (const struct passwd *pw = ::getpwuid(uid)) {
        facts.user = QString::fromLocal8Bit(pw->pw_name);
        primary = pw->pw_gid;
        // The groups the user database gives this user (what a new login would have).
        int count = 64;
        std::vector<gid_t> groups(count);
        // When 64 places are too few, the call fails and puts the needed number in count, so the
        // second call has room.
        if (::getgrouplist(pw->pw_name, primary, groups.data(), &count) < 0) {
            groups.resize(count);
            ::getgrouplist(pw->pw_name, primary, groups.data(), &count);
        }
        // Cuts the unused places, whose zeros would otherwise count as membership of group 0.
        groups.resize(count);
        for (gid_t g : groups)
            facts.userInGroup = facts.userInGroup || g == node.st_gid;
    }
    // The groups this process runs with now.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> session(n > 0 ? n : 0);
    if (n > 0)
        ::getgroups(n, session.data());
    // Tested apart from the list, because getgroups() need not include the effective group.
    facts.sessionHasGroup = ::getegid() == node.st_gid;
    for (gid_t g : session)
        facts.sessionHasGroup = facts.sessionHasGroup || g == node.st_gid;
    return portAccessHelp(facts);
}

QMap<QString, QString> serialByIdNames(const QString &folder) {
    QMap<QString, QString> names;
    const QDir dir(folder);
    // QDir::System is needed for links that lead to device nodes, which are not regular files.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!entry.isSymLink())
            continue;
        const QString target = entry.canonicalFilePath();
        // A broken link has no canonical path and is skipped. When several links lead to one node,
        // the first by name wins.
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, entry.absoluteFilePath());
    }
    return names;
}

} // namespace keldra
