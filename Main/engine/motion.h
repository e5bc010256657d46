#pragma once
// The recorder's names for the shared motion scoring.
#include "motion/motion_score.h"

namespace dvr::engine {

using motion::DetectMotion;
using motion::GridPoint;
using motion::GridRect;
using motion::GridRows;
using motion::kAlarm1;
using motion::kAlarm2;
using motion::kGridColumns;
using motion::kSampleBytes;
using motion::MotionZones;
using motion::PolygonContains;
using motion::SampleLuma;

}  // namespace dvr::engine
