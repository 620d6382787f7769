#include "programinfo.h"

#include "programidentity.h"

namespace {

ProgramInfo* current = nullptr;

} // namespace

ProgramInfo::ProgramInfo()
    : m_appName(identity::kDesktopName),
      m_vendorName(identity::kMaker),
      m_versionText(identity::kDesktopVersionLine),
      m_noticeText(identity::kRightsNotice),
      m_licenceText(identity::kLicence),
      m_previous(current)
{
    current = this;
}

ProgramInfo::~ProgramInfo()
{
    current = m_previous;
}

ProgramInfo& ProgramInfo::Get()
{
    // A window made while none lives reads the program's own texts: one is
    // made then and kept for the rest of the run, under any made later.
    if (!current) new ProgramInfo;
    return *current;
}
