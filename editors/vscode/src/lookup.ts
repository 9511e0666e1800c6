// Finding the server's executable as the platform would run it. No VS Code here: the tests run
// it under both platforms' path rules.
import type { PlatformPath } from 'path';

export interface Lookup {
  // path.posix or path.win32: the rules of the platform that runs the server.
  path: PlatformPath;
  env: { PATH?: string; PATHEXT?: string };
  // Whether a file of this name exists and may be run.
  runnable: (file: string) => boolean;
}

// Windows' own list when PATHEXT is unset.
const DEFAULT_PATHEXT = '.COM;.EXE;.BAT;.CMD';

// The file that `command` runs, or undefined: a command naming a folder (absolute or relative)
// is taken as it is, a bare name is looked up in each PATH folder. On Windows a name without one
// of PATHEXT's extensions gets each of them, as Windows tries them ("morvella-lsp" runs
// "morvella-lsp.exe"), and "/" separates folders as "\" does.
export function findExecutable(command: string, { path, env, runnable }: Lookup): string | undefined {
  const windows = path.sep === '\\';
  const extensions = (env.PATHEXT || DEFAULT_PATHEXT).split(';').filter((extension) => extension !== '');
  const named = (file: string): string[] => {
    if (!windows) return [file];
    const extension = path.extname(file).toUpperCase();
    return extensions.some((each) => each.toUpperCase() === extension) ? [file] : extensions.map((each) => file + each);
  };
  const candidates =
    path.basename(command) !== command
      ? named(command)
      : (env.PATH ?? '')
          .split(path.delimiter)
          // Windows allows a folder in quotes; an empty entry names no folder.
          .map((folder) => (windows ? folder.replace(/^"(.*)"$/, '$1') : folder))
          .filter((folder) => folder !== '')
          .flatMap((folder) => named(path.join(folder, command)));
  return candidates.find(runnable);
}
