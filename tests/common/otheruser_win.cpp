// No other user to become on Windows (see otheruser.h).

#include "otheruser.h"

namespace OtherUser {

namespace {
QString reason()
{
    return QStringLiteral("no second account a test could become on Windows; SO_EXCLUSIVEADDRUSE keeps every "
                          "other socket off the port");
}
} // namespace

Result tryBind(const BindOptions &, QString *why)
{
    *why = reason();
    return Result::Unsupported;
}

Holder::~Holder() = default;

Result Holder::start(const BindOptions &, QString *why)
{
    *why = reason();
    return Result::Unsupported;
}

void Holder::release() {}

} // namespace OtherUser
