// Clicks on links, played from script once the page is ready. Whatever the opener leaves
// alone goes to the window's own handlers, which the test sets to refuse.
(() => {
  const click = (id, init) => {
    const event = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init || {}));
    document.getElementById(id).dispatchEvent(event);
    return event.defaultPrevented;
  };
  window.addEventListener('load', () => {
    document.getElementById('kept').addEventListener('click', (e) => e.preventDefault());
    const prevented = {
      blank: click('blank'),
      plainCtrl: click('plain', { ctrlKey: true }),
      mailInner: click('mail-inner'),
      plainShift: click('plain', { shiftKey: true }),
      kept: click('kept'),
      blankAlt: click('blank', { altKey: true }),
      blankMeta: click('blank', { metaKey: true }),
      blankMiddle: click('blank', { button: 1 }),
      ftp: click('ftp'),
      relativeCtrl: click('relative', { ctrlKey: true }),
    };
    window.__SHELL_IPC__.invoke('report', { kind: 'clicks-done', prevented });
  });
})();
