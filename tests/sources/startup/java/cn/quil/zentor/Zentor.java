// A recording stand-in of the host activity for the native tests: counts every host-method call.
package cn.quil.zentor;

import java.util.HashMap;
import java.util.Map;

public final class Zentor {
  private static final Map<String, Integer> calls = new HashMap<>();
  /** What getVersion answers. */
  public static int version = 0;
  /** When set, getVersion throws instead of answering. */
  public static boolean versionThrows = false;

  private Zentor() {}

  private static synchronized void record(String name) {
    calls.merge(name, 1, Integer::sum);
  }

  public static synchronized int calls(String name) {
    return calls.getOrDefault(name, 0);
  }

  public static synchronized void reset() {
    calls.clear();
    version = 0;
    versionThrows = false;
  }

  public static void initPlatform() {
    record("initPlatform");
  }

  public static void notice() {
    record("notice");
  }

  public static void login() {
    record("login");
  }

  public static int getVersion() {
    record("getVersion");
    if (versionThrows) throw new IllegalStateException("no version here");
    return version;
  }

  public static void exitGame() {
    record("exitGame");
  }

  public static native void onLogin(String userId, String userName, String nickName, String token);

  public static native void onLogout();

  public static native void onExit();
}
