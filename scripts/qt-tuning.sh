# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/e2e/harness.sh: the variables a
# desktop tunes Qt with (a scale factor, a font DPI, a style, a platform
# theme). Tests judge pixels at the sizes, fonts and style they set up, and
# the harness's sessions are their own, so both unset these.
# shellcheck disable=SC2034 # used by the scripts that source this
qt_tuning_vars=(QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING
  QT_SCALE_FACTOR_ROUNDING_POLICY QT_USE_PHYSICAL_DPI QT_FONT_DPI QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME)
