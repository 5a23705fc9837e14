// The resize rule's marker rescale, in the extended format.
#pragma once

#include "Extended.h"

// Keeps a marker at the same relative height when the graph's height
// changes: (Top − graph Top) / previous height × new height + graph Top,
// each step rounded in the extended format, then truncated. A graph that had
// no height gives no proportion to keep, and the marker stays.
constexpr int RescaledTop(int markerTop, int graphTop, int previousHeight, int newHeight)
{
    if (previousHeight == 0)
        return markerTop;
    const Extended quotient = Extended(markerTop - graphTop) / Extended(previousHeight);
    const Extended product = quotient * Extended(newHeight);
    const Extended sum = product + Extended(graphTop);
    return sum.Truncated();
}
