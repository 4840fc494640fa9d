// The host activity stand-in: the five static host methods, the three native callbacks, main().
package cn.quil.zentor;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Properties;
import org.engine.lib.EngineRenderer;

/**
 * The game's activity on a Linux machine. The native side calls the static methods below on the
 * GL thread; the channel SDK they stand for is simulated here: {@code login} answers through
 * {@link #onLogin} with four strings from the settings file, {@code getVersion} returns a setting
 * and {@code exitGame} ends the process cleanly.
 */
public final class Zentor {
  private static Properties settings = new Properties();

  private Zentor() {}

  // ---- Host methods called by the native side (all "()V" except getVersion "()I"). ----

  public static void initPlatform() {
    System.out.println("[host] initPlatform: channel SDK ready");
  }

  public static void notice() {
    System.out.println("[host] notice: no notices");
  }

  public static void login() {
    String userId = settings.getProperty("login.userId", "");
    String userName = settings.getProperty("login.userName", "");
    String nickName = settings.getProperty("login.nickName", "");
    String token = settings.getProperty("login.token", "");
    // The token is a credential: it goes to the game and nowhere else (never to the log).
    System.out.println("[host] login: answering for user id \"" + userId + "\"");
    EngineRenderer renderer = EngineRenderer.current();
    if (renderer == null) {
      System.err.println("[host] login: no renderer running, dropped");
      return;
    }
    // Like the SDK, answer later, and on the GL thread where the native side runs its scripts.
    renderer.queueEvent(() -> onLogin(userId, userName, nickName, token));
  }

  public static int getVersion() {
    String value = settings.getProperty("version", "1").trim();
    try {
      return Integer.parseInt(value);
    } catch (NumberFormatException e) {
      System.err.println("[host] getVersion: setting \"version\" is not a number: " + value);
      return 0;
    }
  }

  public static void exitGame() {
    System.out.println("[host] exitGame: closing");
    EngineRenderer renderer = EngineRenderer.current();
    if (renderer != null) renderer.requestExit();
  }

  // ---- Native callbacks, called on the GL thread. ----

  public static native void onLogin(String userId, String userName, String nickName, String token);

  public static native void onLogout();

  public static native void onExit();

  // ---- The activity. ----

  private static void usage() {
    System.out.println(String.join("\n",
        "usage: java -cp host.jar cn.quil.zentor.Zentor [options]",
        "  --library PATH           libgame.so to load (default: System.loadLibrary(\"game\"))",
        "  --size WxH               frame size in pixels (default 640x1110)",
        "  --window                 a window when a display exists (default: headless)",
        "  --frames N               frames to run, then exit through onExit (default: until the game ends)",
        "  --fixed-dt               every frame is 1/60 s, frames run as fast as possible",
        "  --screenshot-every N     a PNG every N frames into --screenshot-dir",
        "  --screenshot-scenes      a PNG on the first frame of every new running scene",
        "  --screenshot-dir DIR     where screenshots go (created if missing)",
        "  --writable-dir DIR       the game's writable directory (default: $XDG_DATA_HOME/zentor)",
        "  --asset-dir DIR          the package's assets (default: the current directory)",
        "  --settings FILE          properties: login.userId, login.userName, login.nickName,",
        "                           login.token, version",
        "  --pause-at F:G           pause the activity at frame F, resume it at frame G",
        "  --tap F:X:Y              a touch at window pixel (X, Y) during frame F",
        "  --drag F:X1:Y1:X2:Y2     a touch from (X1, Y1) moved to (X2, Y2) during frame F",
        "  --back-at F              the back key during frame F",
        "  --logout-at F            the SDK reports a logout at frame F",
        "  --login-at F             the SDK logs in by itself at frame F (as if its own login",
        "                           screen completed) and answers through onLogin"));
  }

  private static long parseLong(String option, String value) {
    try {
      return Long.parseLong(value);
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(option + ": not a number: " + value);
    }
  }

  private static float parseFloat(String option, String value) {
    try {
      float f = Float.parseFloat(value);
      if (Float.isNaN(f) || Float.isInfinite(f)) throw new NumberFormatException();
      return f;
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(option + ": not a number: " + value);
    }
  }

  private static File defaultWritableDir() {
    String base = System.getenv("XDG_DATA_HOME");
    if (base == null || base.isEmpty()) {
      base = System.getProperty("user.home") + File.separator + ".local" + File.separator + "share";
    }
    return new File(base, "zentor");
  }

  /** Creates the directory (owner-only) if missing; refuses a path that is not a directory. */
  private static void ensurePrivateDir(File dir) throws IOException {
    Path path = dir.toPath();
    if (Files.isDirectory(path)) return;
    if (Files.exists(path)) throw new IOException("not a directory: " + dir);
    Path parent = path.toAbsolutePath().getParent();
    if (parent != null) Files.createDirectories(parent);
    Files.createDirectory(path, PosixFilePermissions.asFileAttribute(
        PosixFilePermissions.fromString("rwx------")));
  }

  public static void main(String[] args) {
    EngineRenderer.Options options = new EngineRenderer.Options();
    String library = null;
    String settingsFile = null;
    java.util.List<Long> logouts = new java.util.ArrayList<>();
    java.util.List<Long> logins = new java.util.ArrayList<>();
    try {
      for (int i = 0; i < args.length; i++) {
        String a = args[i];
        final int at = i;
        if (a.equals("--help")) {
          usage();
          return;
        }
        boolean takesValue = !a.equals("--window") && !a.equals("--fixed-dt")
            && !a.equals("--screenshot-scenes");
        String value = null;
        if (takesValue) {
          if (at + 1 >= args.length) throw new IllegalArgumentException(a + ": missing value");
          value = args[++i];
        }
        switch (a) {
          case "--library": library = value; break;
          case "--size": {
            String[] wh = value.split("x");
            if (wh.length != 2) throw new IllegalArgumentException("--size: expected WxH");
            options.width = (int) parseLong(a, wh[0]);
            options.height = (int) parseLong(a, wh[1]);
            if (options.width <= 0 || options.height <= 0 || options.width > 8192 || options.height > 8192)
              throw new IllegalArgumentException("--size: out of range");
            break;
          }
          case "--window": options.window = true; break;
          case "--frames": options.frames = parseLong(a, value); break;
          case "--fixed-dt": options.fixedDt = true; break;
          case "--screenshot-every": options.screenshotEvery = (int) parseLong(a, value); break;
          case "--screenshot-scenes": options.screenshotOnSceneChange = true; break;
          case "--screenshot-dir": options.screenshotDir = new File(value); break;
          case "--writable-dir": options.writableDir = new File(value); break;
          case "--asset-dir": options.assetDir = new File(value); break;
          case "--settings": settingsFile = value; break;
          case "--pause-at": {
            String[] fg = value.split(":");
            if (fg.length != 2) throw new IllegalArgumentException("--pause-at: expected F:G");
            options.pauses.add(new long[] {parseLong(a, fg[0]), parseLong(a, fg[1])});
            break;
          }
          case "--tap": {
            String[] fxy = value.split(":");
            if (fxy.length != 3) throw new IllegalArgumentException("--tap: expected F:X:Y");
            options.taps.add(new float[] {parseLong(a, fxy[0]), parseFloat(a, fxy[1]),
                parseFloat(a, fxy[2])});
            break;
          }
          case "--drag": {
            String[] f = value.split(":");
            if (f.length != 5) throw new IllegalArgumentException("--drag: expected F:X1:Y1:X2:Y2");
            options.drags.add(new float[] {parseLong(a, f[0]), parseFloat(a, f[1]),
                parseFloat(a, f[2]), parseFloat(a, f[3]), parseFloat(a, f[4])});
            break;
          }
          case "--back-at": options.backKeys.add(parseLong(a, value)); break;
          case "--logout-at": logouts.add(parseLong(a, value)); break;
          case "--login-at": logins.add(parseLong(a, value)); break;
          default: throw new IllegalArgumentException("unknown option " + a);
        }
      }
    } catch (IllegalArgumentException e) {
      System.err.println("[host] " + e.getMessage());
      usage();
      System.exit(2);
    }
    options.logouts = logouts;
    options.logins = logins;
    options.loginEvent = Zentor::login;
    options.exitEvent = Zentor::onExit;
    options.logoutEvent = Zentor::onLogout;

    try {
      if (settingsFile != null) {
        try (InputStream in = Files.newInputStream(Path.of(settingsFile))) {
          settings.load(new InputStreamReader(in, StandardCharsets.UTF_8));
        }
      }
      if (options.writableDir == null) options.writableDir = defaultWritableDir();
      ensurePrivateDir(options.writableDir);
      if (options.assetDir == null) options.assetDir = new File(".");
      if (!options.assetDir.isDirectory())
        throw new IOException("asset directory not found: " + options.assetDir);
      if (options.screenshotDir != null) Files.createDirectories(options.screenshotDir.toPath());
    } catch (IOException e) {
      System.err.println("[host] " + e.getMessage());
      System.exit(1);
    }

    try {
      if (library != null) {
        System.load(new File(library).getAbsolutePath());
      } else {
        System.loadLibrary("game");
      }
    } catch (UnsatisfiedLinkError e) {
      System.err.println("[host] cannot load the game library: " + e.getMessage());
      System.exit(1);
    }

    int code;
    try {
      code = new EngineRenderer(options).runToEnd();
    } catch (InterruptedException e) {
      code = 1;
    }
    System.out.println("[host] exit " + code);
    System.exit(code);
  }
}
