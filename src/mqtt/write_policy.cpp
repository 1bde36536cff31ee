/*
 * Decides whether commands may write to the plant and gives the reason in words. writePolicy tests
 * its conditions in a fixed order and the first match settles the answer; isLoopbackHost supplies
 * the one about the broker's address, working on the text alone without resolving names.
 */
#include "write_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace keldra::mqtt {

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString literal = host;
    // Brackets around an IPv6 literal are removed because inet_pton rejects them: "[::1]" becomes
    // "::1".
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    // inet_pton, not Qt Network: the tool does not load a network stack it does not use.
    const QByteArray text = literal.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

// allowWrites is a veto that nothing later overrides; allowPlainWrites matters only for a broker
// elsewhere without TLS.
WritePolicy writePolicy(const WritePolicyInput &input) {
    if (!input.allowWrites)
        return {false, QStringLiteral("writes are off: the configuration does not allow them (allow-writes = no)")};
    if (input.tls)
        return {true, QStringLiteral("writes are on: allowed by the configuration, over TLS")};
    if (isLoopbackHost(input.broker))
        return {true, QStringLiteral("writes are on: allowed by the configuration, the broker is on this machine (%1)")
                          .arg(input.broker)};
    if (input.allowPlainWrites)
        return {true, QStringLiteral("writes are on without TLS: the broker %1 is reached in the clear, as "
                                     "allow-plain-writes = yes accepts; anyone on the way can read and forge commands")
                          .arg(input.broker)};
    return {false, QStringLiteral("writes are off: the broker %1 is reached without TLS on an address that is not "
                                  "this machine's; set tls-ca, or allow-plain-writes = yes to accept that")
                       .arg(input.broker)};
}

} // namespace keldra::mqtt
