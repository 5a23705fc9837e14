// The widget library: include this one header.
#pragma once

#include <vcl/application.h>
#include <vcl/classes.h>
#include <vcl/controls.h>
#include <vcl/forms.h>
#include <vcl/graphics.h>
#include <vcl/menus.h>
#include <vcl/property.h>
#include <vcl/published.h>
#include <vcl/resources.h>
#include <vcl/sysutils.h>
