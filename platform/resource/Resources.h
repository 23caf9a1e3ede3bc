// The resource service as the layers above use it: the registry of
// resources, dialog templates and their initialisation data, string tables,
// icons and the version block. res/, standing in for a resource compiler,
// also uses the writers next to these headers.
#pragma once

#include "platform/resource/DialogTemplate.h"
#include "platform/resource/DialogTemplateParser.h"
#include "platform/resource/IconResource.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/resource/VersionInfo.h"
