// The facts that go into usage reports.

#pragma once

#include "Common/Network/AnalyticsReport.h"

// The build and the host, with which every game's reports begin.
AnalyticsReportBuilder BuildBaseReport();
void DescribeOperatingSystem(AnalyticsReportBuilder& report);

// The settings, the GPU and the kind of session.
void DescribeEmulation(AnalyticsReportBuilder& report);
