// The plug-in players load from their plug-in folder (see
// scripts/install_gst_plugin.sh): it holds the one decoder element.
// The source module the plug-in names in its description.
#define PACKAGE "velmar-dvr"

#include <gst/gst.h>

#include "decoder_element.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) { return dvr::gstdec::RegisterDecoderElement(plugin); }

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velmarmpeg4decoder,
                  "Decodes the DVR suite's MPEG-4 video", PluginInit, "1.0", "Proprietary", "Velmar DVR suite",
                  "Unknown package origin")
