#include "programinfo.h"

namespace {

ProgramInfo* current = nullptr;

} // namespace

ProgramInfo::ProgramInfo()
    : m_appName("Rowsmith"),
      m_vendorName("Tarrowin Software"),
      m_versionText("Rowsmith version 1.2"),
      m_noticeText(ROWSMITH_RIGHTS_NOTICE),
      m_licenceText("Free software under the MIT License."),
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
    return *current;
}
