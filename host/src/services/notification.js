// Replaces the page's Notification object: notifications go to the host, which always permits them.
(() => {
  'use strict';
  const hote = window.tilverHote;
  if (!hote || !hote.notifications) return;
  let permission = 'default';
  const appeler = (commande, args) => hote.invoke('plugin:notification|' + commande, args);

  const noter = (reponse) => {
    // The two answers that mean a prompt is still to be shown count as "default".
    permission = reponse === 'prompt' || reponse === 'prompt-with-rationale' ? 'default' : String(reponse);
    return permission;
  };

  function Notification(titre, options) {
    if (!new.target) throw new TypeError("Failed to construct 'Notification': use the 'new' operator.");
    const envoi = Object.assign({}, options || {}, { title: String(titre) });
    appeler('notify', { options: envoi }).catch(() => {});
    // Nothing comes back from a host notification: no object to close or listen to.
    return Object.create(null);
  }
  Object.defineProperty(Notification, 'permission', { get: () => permission, enumerable: true });
  Notification.requestPermission = (rappel) =>
    appeler('request_permission', {}).then(noter, () => permission).then((p) => {
      if (typeof rappel === 'function') rappel(p);
      return p;
    });
  Object.defineProperty(window, 'Notification', { value: Object.freeze(Notification), configurable: false });

  appeler('is_permission_granted', {}).then((r) => {
    if (permission !== 'default') return;
    permission = r === true ? 'granted' : r === false ? 'denied' : 'default';
  }, () => {});
})();
