/*
 * Admits another module only while at least 24 descriptors (16 reserved plus 8) are free.
 */
#include "fleet/descriptorbudget.h"

#include "platform/system.h"

bool DescriptorBudget::roomForModule()
{
    return System::freeDescriptors() >= kReserved + kPerModule;
}

QString DescriptorBudget::noDescriptorsAdvice()
{
    return QStringLiteral("too many open files: no descriptors left to contact the module");
}
