// The palette's and the keys' actions owned by the git panel and the editor,
// registered once when the frame starts.
import { editorCommands } from '../editor/editor-commands';
import { gitOperations } from '../git/git-operations';
import { registerPaletteHandlers } from '../keybindings/palette-handlers';

export function registerSurfaceActions(): () => void {
  return registerPaletteHandlers({
    ...gitOperations(),
    editorSave: () => void editorCommands.save(),
    editorOpenFile: () => void editorCommands.openFile(),
    editorCloseActive: () => editorCommands.closeActive(),
    editorCloseAll: () => editorCommands.closeAll(),
    editorGoToLine: () => editorCommands.goToLine(1),
    editorFind: () => void editorCommands.find(),
  });
}
