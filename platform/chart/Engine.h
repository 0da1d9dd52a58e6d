#pragma once
// The chart engine in one include: geodesy and coordinate texts, the
// dictionary, the chart database and its queries, maps and views, the
// presentation library and drawing, and the chart catalogue.
#include "platform/chart/ChartDb.h"
#include "platform/chart/ChartList.h"
#include "platform/chart/Dictionary.h"
#include "platform/chart/Geo.h"
#include "platform/chart/Map.h"
#include "platform/chart/Present.h"
