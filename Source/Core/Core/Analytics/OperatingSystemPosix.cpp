/*
 * Names Linux as the operating system and adds no version.
 */
#include "Core/Analytics/ReportContents.h"

void DescribeOperatingSystem(AnalyticsReportBuilder& report)
{
  report.Add("os-type", "linux");
}
