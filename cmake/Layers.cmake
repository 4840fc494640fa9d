# The layers of library code, lowest first, and what each may include. The build checks every
# #include "a/b/c.h" of the files below against this table (target layer_check, which every
# library waits for): an include of a layer that is not a dependency, direct or through others,
# fails the build with the file, the line and the two layers.
#
# One entry per layer: "NAME | MEMBERS | DEPENDS". MEMBERS are folders, or file paths without
# their extension for a file pair that lives in another layer's folder; DEPENDS names the layers
# it builds on directly (their own dependencies come with them). To let a layer use another:
# add the name to its DEPENDS here, keeping the order (a layer depends only on layers above it
# in this list), then link the matching library in the layer's CMakeLists.txt (PRIVATE unless
# the layer's own headers include the other's). A new folder of library code gets its own entry.
set(GAME_LAYERS
  "engine/base     | engine/base     | "
  "engine/graphics | engine/graphics | engine/base"
  "engine/sound    | engine/sound    | engine/base"
  "engine/core     | engine/core     | engine/base"
  "engine/render   | engine/render   | engine/core engine/graphics"
  "engine/audio    | engine/audio    | engine/core engine/sound"
  "engine/scene    | engine/scene engine/actions/Action engine/actions/ActionManager | engine/render engine/sound"
  "engine/actions  | engine/actions  | engine/scene"
  "engine/network  | engine/network  | engine/scene"
  "engine/script   | engine/script   | engine/network engine/actions engine/audio"
  "engine/jni      | engine/jni      | engine/scene"
  "swf/parse       | swf/parse       | "
  "swf/timeline    | swf/timeline    | swf/parse engine/base"
  "swf/player      | swf/player      | swf/timeline"
  "swf/render      | swf/render      | swf/player engine/graphics"
  "swf/sound       | swf/sound       | swf/player engine/sound"
  "game            | sources CCGameSWF bindings | engine/script engine/jni swf/render swf/sound")
