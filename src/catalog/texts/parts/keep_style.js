// Shared by the site scripts that fit a game to the window; a text takes it in where it
// names PART_KEEP_STYLE between braces.
// The page has no root yet: a constructed sheet is adopted from the start and put back
// whenever the page replaces its sheets.
function keepStyle(css) {
  let sheet = null;
  try {
    sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
  } catch (_) {
    sheet = null;
  }
  const add = () => {
    try {
      if (sheet) {
        const adopted = document.adoptedStyleSheets;
        if (!Array.prototype.includes.call(adopted, sheet)) document.adoptedStyleSheets = [...adopted, sheet];
        return;
      }
      const parent = document.head || document.documentElement;
      if (!parent || document.getElementById('glimra-style')) return;
      const style = document.createElement('style');
      style.id = 'glimra-style';
      style.textContent = css;
      parent.appendChild(style);
    } catch (_) {
      // tried again in a moment
    }
  };
  add();
  document.addEventListener('DOMContentLoaded', add);
  setInterval(add, 1000);
}
