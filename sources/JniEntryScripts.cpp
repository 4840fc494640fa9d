// The engine renderer's script-author natives: reload the scripts, watch their folder.
#include <jni.h>

#include "ScriptReload.h"

extern "C" {

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeReloadScripts(JNIEnv*, jclass) {
  ScriptReload::reload();
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeWatchScripts(JNIEnv*, jclass,
                                                                             jboolean on) {
  ScriptReload::watch(on == JNI_TRUE);
}

}  // extern "C"
