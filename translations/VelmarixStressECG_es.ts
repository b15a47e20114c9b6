<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>BPDialog</name>
    <message>
        <source>Enter BP</source>
        <translation>Ingresar PA</translation>
    </message>
    <message>
        <source>SBP / DBP</source>
        <translation>PAS / PAD</translation>
    </message>
    <message>
        <source>Print this stage</source>
        <translation>Imprimir etapa</translation>
    </message>
    <message>
        <source>Stage: </source>
        <translation>Etapa: </translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Report/header</source>
        <translation>Encabezado</translation>
    </message>
    <message>
        <source>Report/signature</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Acquisition</source>
        <translation>Adquisición</translation>
    </message>
    <message>
        <source>Stress test</source>
        <translation>Prueba de esfuerzo</translation>
    </message>
    <message>
        <source>Export reports</source>
        <translation>Exp. informes</translation>
    </message>
    <message>
        <source>Export studies</source>
        <translation>Exp. estudios</translation>
    </message>
    <message>
        <source>DICOM interface</source>
        <translation>Interfaz DICOM</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>Report header</source>
        <translation>Encabezado del informe</translation>
    </message>
    <message>
        <source>Logo</source>
        <translation>Logotipo</translation>
    </message>
    <message>
        <source>[none]</source>
        <translation>[ninguno]</translation>
    </message>
    <message>
        <source>Change...</source>
        <translation>Cambiar...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Título</translation>
    </message>
    <message>
        <source>Additional info</source>
        <translation>Información adicional</translation>
    </message>
    <message>
        <source>Report signature</source>
        <translation>Firma del informe</translation>
    </message>
    <message>
        <source>Signature image</source>
        <translation>Imagen de la firma</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Matrícula</translation>
    </message>
    <message>
        <source>Acquisition mode</source>
        <translation>Modo de adquisición</translation>
    </message>
    <message>
        <source>Velmarix ECG device (USB)</source>
        <translation>Equipo Velmarix (USB)</translation>
    </message>
    <message>
        <source>Velmarix ECG device (Bluetooth)</source>
        <translation>Equipo Velmarix (Bluetooth)</translation>
    </message>
    <message>
        <source>Replay ECG file (demo)</source>
        <translation>Reproducir archivo (demo)</translation>
    </message>
    <message>
        <source>Bluetooth port</source>
        <translation>Puerto Bluetooth</translation>
    </message>
    <message>
        <source>Detect</source>
        <translation>Detectar</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Probar</translation>
    </message>
    <message>
        <source>Ergometer workload units</source>
        <translation>Unidades de carga del ergómetro</translation>
    </message>
    <message>
        <source>Watts</source>
        <translation>Watts</translation>
    </message>
    <message>
        <source>Kgm/min</source>
        <translation>Kgm/min</translation>
    </message>
    <message>
        <source>Ergometer control</source>
        <translation>Control del ergómetro</translation>
    </message>
    <message>
        <source>Equipment</source>
        <translation>Equipo</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>Treadmill control</source>
        <translation>Control de la cinta</translation>
    </message>
    <message>
        <source>Auto-export report files</source>
        <translation>Autoexportar informes</translation>
    </message>
    <message>
        <source>Reports are exported when saved as PDF files.</source>
        <translation>Los informes se exportan al guardarlos como archivos PDF.</translation>
    </message>
    <message>
        <source>ECG reports folder</source>
        <translation>Carpeta de informes de ECG</translation>
    </message>
    <message>
        <source>Stress reports folder</source>
        <translation>Carpeta de informes de esfuerzo</translation>
    </message>
    <message>
        <source>Auto-export new studies</source>
        <translation>Autoexportar estudios nuevos</translation>
    </message>
    <message>
        <source>ECG studies folder</source>
        <translation>Carpeta de estudios de ECG</translation>
    </message>
    <message>
        <source>Stress studies folder</source>
        <translation>Carpeta de estudios de esfuerzo</translation>
    </message>
    <message>
        <source>Studies are exported when recording is finished.</source>
        <translation>Los estudios se exportan al terminar el registro.</translation>
    </message>
    <message>
        <source>Worklist</source>
        <translation>Lista de trabajo</translation>
    </message>
    <message>
        <source>Peer hostname/address</source>
        <translation>Nombre o dirección del servidor</translation>
    </message>
    <message>
        <source>Peer port</source>
        <translation>Puerto del servidor</translation>
    </message>
    <message>
        <source>Peer title</source>
        <translation>Título del servidor</translation>
    </message>
    <message>
        <source>Client title</source>
        <translation>Título del cliente</translation>
    </message>
    <message>
        <source>Warning: for tech-support use only</source>
        <translation>Atención: solo para soporte técnico</translation>
    </message>
    <message>
        <source>Low battery level</source>
        <translation>Nivel de batería baja</translation>
    </message>
    <message>
        <source>volts</source>
        <translation>voltios</translation>
    </message>
    <message>
        <source>Signal gain</source>
        <translation>Ganancia de señal</translation>
    </message>
    <message>
        <source>mV (+/- range)</source>
        <translation>mV (rango +/-)</translation>
    </message>
    <message>
        <source>HR protocol</source>
        <translation>Protocolo HR</translation>
    </message>
    <message>
        <source>Restore defaults</source>
        <translation>Restablecer valores</translation>
    </message>
    <message>
        <source>Select shared folder</source>
        <translation>Seleccionar carpeta compartida</translation>
    </message>
    <message>
        <source>Device default</source>
        <translation>Del equipo</translation>
    </message>
    <message>
        <source>&lt;Manual&gt;</source>
        <translation>&lt;Manual&gt;</translation>
    </message>
    <message>
        <source>OLMO bicycle</source>
        <translation>Bicicleta OLMO</translation>
    </message>
    <message>
        <source>Kip Machines</source>
        <translation>Kip Machines</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Logo image could not be loaded from file: %1</source>
        <translation>No se pudo cargar la imagen del logotipo del archivo: %1</translation>
    </message>
    <message>
        <source>Signature image could not be loaded from file: %1</source>
        <translation>No se pudo cargar la imagen de la firma del archivo: %1</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>Abrir imagen</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>Archivos de imagen (*.png *.jpg *.bmp)</translation>
    </message>
    <message>
        <source>Acquisition test</source>
        <translation>Prueba de adquisición</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Make sure that the device has been paired and is turned on.
Press &lt;OK&gt; to continue.</source>
        <translation>Asegúrese de que el equipo está emparejado y encendido.
Pulse &lt;Aceptar&gt; para continuar.</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Espere, por favor...</translation>
    </message>
    <message>
        <source>No device found.
Please make sure that the device is paired and turned on.</source>
        <translation>No se encontró ningún equipo.
Asegúrese de que el equipo está emparejado y encendido.</translation>
    </message>
    <message>
        <source>There is more than one device in range.
Please make sure that only one device is turned on and try again.</source>
        <translation>Hay más de un equipo al alcance.
Asegúrese de que sólo un equipo está encendido e inténtelo de nuevo.</translation>
    </message>
</context>
<context>
    <name>ESCPPrinter</name>
    <message>
        <source>The printer stopped taking data. Please check that it is turned on, in range and has paper, then print again.</source>
        <translation>La impresora dejó de recibir datos. Verifique que esté encendida, al alcance y con papel, e imprima de nuevo.</translation>
    </message>
    <message>
        <source>The connection to the printer was lost while printing. Please check the printer and its connection, then print again.</source>
        <translation>Se perdió la conexión con la impresora durante la impresión. Verifique la impresora y su conexión, e imprima de nuevo.</translation>
    </message>
</context>
<context>
    <name>EcgMonitorWindow</name>
    <message>
        <source>EcgMonitorWindow</source>
        <translation>EcgMonitorWindow</translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation>Iniciar el registro</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>Detener el registro</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed: &lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad: &lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/s&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed: &lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad: &lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/s&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed: &lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad: &lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/s&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude: &lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud: &lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude: &lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud: &lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude: &lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud: &lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Line notch filter</source>
        <translation>Filtro de red eléctrica</translation>
    </message>
    <message>
        <source>Muscle noise filter</source>
        <translation>Filtro de ruido muscular</translation>
    </message>
    <message>
        <source>Baseline filter</source>
        <translation>Filtro de línea de base</translation>
    </message>
    <message>
        <source>Repeat recording</source>
        <translation>Repetir el registro</translation>
    </message>
    <message>
        <source>Save recording</source>
        <translation>Guardar el registro</translation>
    </message>
    <message>
        <source>Simulated ECG</source>
        <translation>ECG simulado</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
</context>
<context>
    <name>EcgReviewWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>Medición</translation>
    </message>
    <message>
        <source>Marks</source>
        <translation>Marcas</translation>
    </message>
    <message>
        <source>Conclusion</source>
        <translation>Conclusión</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Tiempo</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Imprimir</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Enter study conclusions</source>
        <translation>Introduzca las conclusiones del estudio</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Bajar</translation>
    </message>
    <message>
        <source>Alphabetical sort</source>
        <translation>Orden A-Z</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed: &lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad: &lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/s&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed: &lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad: &lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/s&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed: &lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad: &lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/s&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude: &lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud: &lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude: &lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud: &lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude: &lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud: &lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Line notch filter</source>
        <translation>Filtro de red</translation>
    </message>
    <message>
        <source>Muscle noise filter</source>
        <translation>Filtro de ruido muscular</translation>
    </message>
    <message>
        <source>Baseline filter</source>
        <translation>Filtro de línea base</translation>
    </message>
    <message>
        <source>Study...</source>
        <translation>Estudio...</translation>
    </message>
    <message>
        <source>Study information</source>
        <translation>Información del estudio</translation>
    </message>
    <message>
        <source>Report...</source>
        <translation>Informe...</translation>
    </message>
    <message>
        <source>Create report</source>
        <translation>Crear informe</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Measurement lead</source>
        <translation>Derivación de medida</translation>
    </message>
    <message>
        <source>Auto measurement</source>
        <translation>Medición automática</translation>
    </message>
</context>
<context>
    <name>ElectrodeStatusWidget</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Electrode status</source>
        <translation>Electrodos</translation>
    </message>
    <message>
        <source>Do not show again</source>
        <translation>No volver a mostrar</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>ECG</source>
        <translation>ECG</translation>
    </message>
    <message>
        <source>VETERINARIA</source>
        <translation>VETERINARIA</translation>
    </message>
    <message>
        <source>New Stress Test</source>
        <translation>Nueva prueba de esfuerzo</translation>
    </message>
    <message>
        <source>Last name (s)</source>
        <translation>Apellido(s)</translation>
    </message>
    <message>
        <source>First name(s)</source>
        <translation>Nombre(s)</translation>
    </message>
    <message>
        <source>Person ID</source>
        <translation>N.º doc.</translation>
    </message>
    <message>
        <source>Patient ID</source>
        <translation>Historia</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>Edad</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>Masculino</translation>
    </message>
    <message>
        <source>M</source>
        <translation>M</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>Femenino</translation>
    </message>
    <message>
        <source>F</source>
        <translation>F</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>More...</source>
        <translation>Más...</translation>
    </message>
    <message>
        <source>Worklist...</source>
        <translation>Lista de trabajo...</translation>
    </message>
    <message>
        <source>New ECG</source>
        <translation>Nuevo ECG</translation>
    </message>
    <message>
        <source>Open study</source>
        <translation>Abrir estudio</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Paciente</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>v %1</source>
        <translation>v %1</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Por favor espere...</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>The protocol library could not be read and was moved to
%1
The built-in protocols are in use; protocols made by users are in the moved file.</source>
        <translation>La biblioteca de protocolos no se pudo leer y se movió a
%1
Se usan los protocolos incorporados; los protocolos creados por los usuarios están en el archivo movido.</translation>
    </message>
    <message>
        <source>it cannot be created.</source>
        <translation>no se puede crear.</translation>
    </message>
    <message>
        <source>there is no permission to write in it.</source>
        <translation>no hay permiso para escribir en ella.</translation>
    </message>
    <message>
        <source>the file %1 cannot be read or written.</source>
        <translation>el archivo %1 no se puede leer o escribir.</translation>
    </message>
    <message>
        <source>Cannot open the data folder %1: %2</source>
        <translation>No se puede abrir la carpeta de datos %1: %2</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>There is not enough free space on disk.
Please free at least 50 MB to start a new study.</source>
        <translation>No hay suficiente espacio libre en el disco.
Libere al menos 50 MB para iniciar un nuevo estudio.</translation>
    </message>
    <message>
        <source>Protocol not found</source>
        <translation>No se encontró el protocolo</translation>
    </message>
    <message>
        <source>The stress test monitor is not available in this version.</source>
        <translation>El monitor de la prueba de esfuerzo no está disponible en esta versión.</translation>
    </message>
    <message>
        <source>The study could not be saved: %1</source>
        <translation>No se pudo guardar el estudio: %1</translation>
    </message>
    <message>
        <source>Wait until the other program has finished, then try again.</source>
        <translation>Espere a que el otro programa termine y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>Free some disk space or check the data folder, then try again.</source>
        <translation>Libere espacio en el disco o revise la carpeta de datos y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Study file was succesfully exported to folder: %1</source>
        <translation>El estudio se exportó correctamente a la carpeta: %1</translation>
    </message>
    <message>
        <source>Study file could not be exported to folder: %1
Please check shared folder access with your network administrator.</source>
        <translation>No se pudo exportar el estudio a la carpeta: %1
Revise el acceso a la carpeta compartida con su administrador de red.</translation>
    </message>
    <message>
        <source>Study is already open for review</source>
        <translation>El estudio ya está abierto para revisión</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1
Check that the disk is not full and that the file can be written.</source>
        <translation>No se pudieron guardar las preferencias en %1
Compruebe que el disco no esté lleno y que se pueda escribir el archivo.</translation>
    </message>
    <message>
        <source>Study file not found</source>
        <translation>No se encontró el archivo del estudio</translation>
    </message>
    <message>
        <source>The review window for this study is not available in this version.</source>
        <translation>La ventana de revisión de este estudio no está disponible en esta versión.</translation>
    </message>
</context>
<context>
    <name>OpenStudyDialog</name>
    <message>
        <source>Select study</source>
        <translation>Seleccionar estudio</translation>
    </message>
    <message>
        <source>Find by name</source>
        <translation>Buscar por nombre</translation>
    </message>
    <message>
        <source>Shared folder:</source>
        <translation>Carpeta compartida:</translation>
    </message>
    <message>
        <source>Show shared studies</source>
        <translation>Mostrar estudios compartidos</translation>
    </message>
    <message>
        <source>Show report</source>
        <translation>Ver informe</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Espere, por favor...</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Paciente</translation>
    </message>
    <message>
        <source>Study type</source>
        <translation>Tipo de estudio</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Informe</translation>
    </message>
    <message>
        <source>ECG</source>
        <translation>ECG</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Delete selected studies from local folder?</source>
        <translation>¿Eliminar los estudios seleccionados de la carpeta local?</translation>
    </message>
    <message>
        <source>Delete selected studies from shared folder?</source>
        <translation>¿Eliminar los estudios seleccionados de la carpeta compartida?</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>These studies are open for review and were not deleted:
%1</source>
        <translation>Estos estudios están abiertos para revisión y no se eliminaron:
%1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>These report files could not be deleted:
%1</source>
        <translation>Estos archivos de informe no se pudieron eliminar:
%1</translation>
    </message>
    <message>
        <source>These files could not be deleted from the shared folder:
%1</source>
        <translation>Estos archivos no se pudieron eliminar de la carpeta compartida:
%1</translation>
    </message>
    <message>
        <source>The study of %1 already exists in the local folder. Replace it with the shared copy? Changes made to the local study are lost.</source>
        <translation>El estudio de %1 ya existe en la carpeta local. ¿Reemplazarlo por la copia compartida? Se pierden los cambios hechos en el estudio local.</translation>
    </message>
    <message>
        <source>Report file not found</source>
        <translation>No se encontró el archivo del informe</translation>
    </message>
    <message>
        <source>Hide shared studies</source>
        <translation>Ocultar estudios compartidos</translation>
    </message>
    <message>
        <source>Select shared folder</source>
        <translation>Seleccionar carpeta compartida</translation>
    </message>
    <message>
        <source>The report is at %1, but no program was found to show it.</source>
        <translation>El informe está en %1, pero no se encontró ningún programa para mostrarlo.</translation>
    </message>
</context>
<context>
    <name>ProtocolDialog</name>
    <message>
        <source>Protocol edit</source>
        <translation>Edición de protocolo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Treadmill</source>
        <translation>Cinta</translation>
    </message>
    <message>
        <source>Ergometer</source>
        <translation>Cicloergómetro</translation>
    </message>
    <message>
        <source>Pharmacologic</source>
        <translation>Farmacológico</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Add stage</source>
        <translation>Agregar etapa</translation>
    </message>
    <message>
        <source>Rest</source>
        <translation>Reposo</translation>
    </message>
    <message>
        <source>Exercise</source>
        <translation>Ejercicio</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>Recuperación</translation>
    </message>
    <message>
        <source>Append</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Insertar</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>Etapa</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duración</translation>
    </message>
    <message>
        <source>Workload</source>
        <translation>Carga</translation>
    </message>
    <message>
        <source>Dose</source>
        <translation>Dosis</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Velocidad</translation>
    </message>
    <message>
        <source>Incline</source>
        <translation>Pendiente</translation>
    </message>
    <message>
        <source>Rest %1</source>
        <translation>Reposo %1</translation>
    </message>
    <message>
        <source>Exercise %1</source>
        <translation>Ejercicio %1</translation>
    </message>
    <message>
        <source>Recovery %1</source>
        <translation>Recuperación %1</translation>
    </message>
    <message>
        <source>%1 is refused: a number of 0 or more is needed.</source>
        <translation>Se rechaza %1: hace falta un número de 0 o más.</translation>
    </message>
    <message>
        <source>%1 is refused: a number from 0 to %2 is needed.</source>
        <translation>Se rechaza %1: hace falta un número de 0 a %2.</translation>
    </message>
</context>
<context>
    <name>ProtocolListDialog</name>
    <message>
        <source>Stress test protocols</source>
        <translation>Protocolos de prueba de esfuerzo</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>Nuevo...</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Editar...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>A protocol named %1 exists. Replace it?</source>
        <translation>Ya existe un protocolo llamado %1. ¿Reemplazarlo?</translation>
    </message>
    <message>
        <source>Cannot load protocol</source>
        <translation>No se puede cargar el protocolo</translation>
    </message>
    <message>
        <source>Remove protocol %1?</source>
        <translation>¿Eliminar el protocolo %1?</translation>
    </message>
</context>
<context>
    <name>ReportDialog</name>
    <message>
        <source>Create report</source>
        <translation>Crear informe</translation>
    </message>
    <message>
        <source>Traces</source>
        <translation>Trazados</translation>
    </message>
    <message>
        <source>ECG</source>
        <translation>ECG</translation>
    </message>
    <message>
        <source>Stress test</source>
        <translation>Esfuerzo</translation>
    </message>
    <message>
        <source>Header</source>
        <translation>Cabecera</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Printing</source>
        <translation>Impresión</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filtros</translation>
    </message>
    <message>
        <source>NF</source>
        <translation>NF</translation>
    </message>
    <message>
        <source>Line notch filter</source>
        <translation>Filtro de línea</translation>
    </message>
    <message>
        <source>MF</source>
        <translation>MF</translation>
    </message>
    <message>
        <source>Muscle noise filter</source>
        <translation>Filtro de ruido muscular</translation>
    </message>
    <message>
        <source>BF</source>
        <translation>BF</translation>
    </message>
    <message>
        <source>Baseline filter</source>
        <translation>Filtro de línea de base</translation>
    </message>
    <message>
        <source>Average beats</source>
        <translation>Latidos promediados</translation>
    </message>
    <message>
        <source>Rhythm strip</source>
        <translation>Tira de ritmo</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>Amplitud</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Velocidad</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Disposición</translation>
    </message>
    <message>
        <source>1 col / 12 leads</source>
        <translation>1 col / 12 deriv.</translation>
    </message>
    <message>
        <source>2 cols / 6 leads</source>
        <translation>2 cols / 6 deriv.</translation>
    </message>
    <message>
        <source>4 cols / 3 leads</source>
        <translation>4 cols / 3 deriv.</translation>
    </message>
    <message>
        <source>Hexaxial order</source>
        <translation>Orden hexaxial</translation>
    </message>
    <message>
        <source>Start time (secs)</source>
        <translation>Inicio (seg)</translation>
    </message>
    <message>
        <source>Report model</source>
        <translation>Modelo de informe</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Predeterminado</translation>
    </message>
    <message>
        <source>Traces only</source>
        <translation>Solo trazados</translation>
    </message>
    <message>
        <source>Protocol table</source>
        <translation>Tabla del protocolo</translation>
    </message>
    <message>
        <source>Print trend graphics</source>
        <translation>Imprimir tendencias</translation>
    </message>
    <message>
        <source>Show expected stage duration</source>
        <translation>Duración prevista de etapas</translation>
    </message>
    <message>
        <source>ST lead</source>
        <translation>Derivación ST</translation>
    </message>
    <message>
        <source>Logo</source>
        <translation>Logotipo</translation>
    </message>
    <message>
        <source>[none]</source>
        <translation>[ninguno]</translation>
    </message>
    <message>
        <source>Change...</source>
        <translation>Cambiar...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Título</translation>
    </message>
    <message>
        <source>Additional info</source>
        <translation>Información adicional</translation>
    </message>
    <message>
        <source>Signature image</source>
        <translation>Imagen de la firma</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Matrícula</translation>
    </message>
    <message>
        <source>Print destination</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>Direct to default printer</source>
        <translation>Impresora predeterminada</translation>
    </message>
    <message>
        <source>Save to PDF file</source>
        <translation>Guardar en archivo PDF</translation>
    </message>
    <message>
        <source>Portable printer (ECG strip)</source>
        <translation>Impresora portátil (tira ECG)</translation>
    </message>
    <message>
        <source>Bluetooth should be turned on to see the list of available ports.</source>
        <translation>Bluetooth debe estar encendido para ver la lista de puertos disponibles.</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Logo image could not be loaded from file: %1</source>
        <translation>No se pudo cargar la imagen del logotipo del archivo: %1</translation>
    </message>
    <message>
        <source>Signature image could not be loaded from file: %1</source>
        <translation>No se pudo cargar la imagen de la firma del archivo: %1</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>Abrir imagen</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>Archivos de imagen (*.png *.jpg *.bmp)</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Please select another print destination for stress report.</source>
        <translation>Seleccione otro destino de impresión para el informe de esfuerzo.</translation>
    </message>
    <message>
        <source>Please select the destination printer.</source>
        <translation>Seleccione la impresora de destino.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>The study has no valid file name for its report: "%1"</source>
        <translation>El estudio no tiene un nombre de archivo válido para su informe: "%1"</translation>
    </message>
    <message>
        <source>Preparing report...</source>
        <translation>Preparando el informe...</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Página %1 de %2</translation>
    </message>
    <message>
        <source>The report was not printed: no default printer is set up.</source>
        <translation>El informe no se imprimió: no hay una impresora predeterminada configurada.</translation>
    </message>
    <message>
        <source>The report was not printed: the default printer "%1" did not take it.</source>
        <translation>El informe no se imprimió: la impresora predeterminada "%1" no lo aceptó.</translation>
    </message>
    <message>
        <source>Report file could not be generated at:

%1

Please check disk space, folder access and antivirus software.</source>
        <translation>No se pudo generar el archivo del informe en:

%1

Verifique el espacio en disco, el acceso a la carpeta y el antivirus.</translation>
    </message>
    <message>
        <source>Report file could not be exported to folder: %1
Please check shared folder access with your network administrator.</source>
        <translation>No se pudo exportar el archivo del informe a la carpeta: %1
Verifique el acceso a la carpeta compartida con su administrador de red.</translation>
    </message>
    <message>
        <source>Printing...</source>
        <translation>Imprimiendo...</translation>
    </message>
    <message>
        <source>The report was saved as:

%1

but no program to show PDF files was found.</source>
        <translation>El informe se guardó como:

%1

pero no se encontró ningún programa para ver archivos PDF.</translation>
    </message>
</context>
<context>
    <name>StressMonitorWindow</name>
    <message>
        <source>MonitorWindow</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>BP</source>
        <translation>PA</translation>
    </message>
    <message>
        <source>Enter BP</source>
        <translation>Ingresar PA</translation>
    </message>
    <message>
        <source>Save event</source>
        <translation>Guardar evento</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Start protocol&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Iniciar protocolo&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Next stage&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Etapa siguiente&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Recovery&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Recuperación&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Stop protocol&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Detener protocolo&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed 12.5 mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad 12.5 mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed 25 mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad 25 mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Speed 50 mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Velocidad 50 mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude 5 mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud 5 mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude 10 mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud 10 mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitude 20 mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Amplitud 20 mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Line notch filter</source>
        <translation>Filtro de línea</translation>
    </message>
    <message>
        <source>Muscle noise filter</source>
        <translation>Filtro de ruido muscular</translation>
    </message>
    <message>
        <source>Baseline filter</source>
        <translation>Filtro de línea de base</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>HR</source>
        <translation>FC</translation>
    </message>
    <message>
        <source>Communication with ergometer/treadmill device failed.</source>
        <translation>Falló la comunicación con el ergómetro/cinta.</translation>
    </message>
    <message>
        <source>Communication with ECG acquiring device failed.</source>
        <translation>Falló la comunicación con el equipo de adquisición de ECG.</translation>
    </message>
    <message>
        <source>Write error</source>
        <translation>Error de escritura</translation>
    </message>
    <message>
        <source>Simulated ECG</source>
        <translation>ECG simulado</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>total</source>
        <translation>total</translation>
    </message>
    <message>
        <source>stage</source>
        <translation>etapa</translation>
    </message>
    <message>
        <source>Press &lt;Space&gt; to mark event</source>
        <translation>Presione &lt;Espacio&gt; para marcar un evento</translation>
    </message>
    <message>
        <source>Describe event and press &lt;Return&gt;</source>
        <translation>Describa el evento y presione &lt;Intro&gt;</translation>
    </message>
</context>
<context>
    <name>StressReviewWindow</name>
    <message>
        <source>Stress test review</source>
        <translation>Revisión de prueba de esfuerzo</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>Etapa</translation>
    </message>
    <message>
        <source>Marks</source>
        <translation>Marcas</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Tiempo</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Imprimir</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Agregar</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Conclusion</source>
        <translation>Conclusión</translation>
    </message>
    <message>
        <source>Enter study conclusions</source>
        <translation>Ingrese las conclusiones del estudio</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Bajar</translation>
    </message>
    <message>
        <source>Alphabetical sort</source>
        <translation>Orden A-Z</translation>
    </message>
    <message>
        <source>NF</source>
        <translation>NF</translation>
    </message>
    <message>
        <source>Line notch filter</source>
        <translation>Filtro de línea</translation>
    </message>
    <message>
        <source>MF</source>
        <translation>MF</translation>
    </message>
    <message>
        <source>Muscle noise filter</source>
        <translation>Filtro muscular</translation>
    </message>
    <message>
        <source>BF</source>
        <translation>BF</translation>
    </message>
    <message>
        <source>Baseline filter</source>
        <translation>Filtro de línea de base</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;12.5&lt;/span&gt; mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;25&lt;/span&gt; mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/sec&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;50&lt;/span&gt; mm/seg&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;5&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;10&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=" font-weight:600;"&gt;20&lt;/span&gt; mm/mV&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>/ 0:00 stage</source>
        <translation>/ 0:00 etapa</translation>
    </message>
    <message>
        <source>0:00 total</source>
        <translation>0:00 total</translation>
    </message>
    <message>
        <source>&lt;b&gt;Protocol&lt;/b&gt; || Stage&lt;br/&gt;Speed / Incline</source>
        <translation>&lt;b&gt;Protocolo&lt;/b&gt; || Etapa&lt;br/&gt;Velocidad / Pendiente</translation>
    </message>
    <message>
        <source>Study...</source>
        <translation>Estudio...</translation>
    </message>
    <message>
        <source>Study information</source>
        <translation>Información del estudio</translation>
    </message>
    <message>
        <source>Report...</source>
        <translation>Informe...</translation>
    </message>
    <message>
        <source>Create report</source>
        <translation>Crear informe</translation>
    </message>
    <message>
        <source>HR</source>
        <translation>FC</translation>
    </message>
    <message>
        <source>BP</source>
        <translation>PA</translation>
    </message>
    <message>
        <source>DP</source>
        <translation>DP</translation>
    </message>
    <message>
        <source>ST [%1]</source>
        <translation>ST [%1]</translation>
    </message>
    <message>
        <source>METS</source>
        <translation>METS</translation>
    </message>
    <message>
        <source>total</source>
        <translation>total</translation>
    </message>
    <message>
        <source>stage</source>
        <translation>etapa</translation>
    </message>
    <message>
        <source>ST lead</source>
        <translation>Derivación ST</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>The study could not be saved: %1</source>
        <translation>No se pudo guardar el estudio: %1</translation>
    </message>
</context>
<context>
    <name>StudyDialog</name>
    <message>
        <source>Study data</source>
        <translation>Datos del estudio</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Paciente</translation>
    </message>
    <message>
        <source>Risk factors</source>
        <translation>Factores de riesgo</translation>
    </message>
    <message>
        <source>Study info</source>
        <translation>Datos clínicos</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>Last name(s)</source>
        <translation>Apellido(s)</translation>
    </message>
    <message>
        <source>First name(s)</source>
        <translation>Nombre(s)</translation>
    </message>
    <message>
        <source>ID type</source>
        <translation>Tipo de documento</translation>
    </message>
    <message>
        <source>ID number</source>
        <translation>Nº de documento</translation>
    </message>
    <message>
        <source>Birth date</source>
        <translation>Fecha de nacimiento</translation>
    </message>
    <message>
        <source>day/month/year</source>
        <translation>día/mes/año</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>Edad</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>Sexo</translation>
    </message>
    <message>
        <source>Weight (Kg)</source>
        <translation>Peso (kg)</translation>
    </message>
    <message>
        <source>Height (cm)</source>
        <translation>Talla (cm)</translation>
    </message>
    <message>
        <source>BMI</source>
        <translation>IMC</translation>
    </message>
    <message>
        <source>Medical insurance</source>
        <translation>Obra social</translation>
    </message>
    <message>
        <source>Medical insurance number</source>
        <translation>Número de afiliado</translation>
    </message>
    <message>
        <source>Patient ID / Medical record</source>
        <translation>Historia clínica</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Teléfono</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Domicilio</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Localidad</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Provincia</translation>
    </message>
    <message>
        <source>Repeat patient</source>
        <translation>Repetir paciente</translation>
    </message>
    <message>
        <source>Factor</source>
        <translation>Factor</translation>
    </message>
    <message>
        <source>Comments...</source>
        <translation>Comentarios...</translation>
    </message>
    <message>
        <source>Date/time</source>
        <translation>Fecha/hora</translation>
    </message>
    <message>
        <source>Doctor name</source>
        <translation>Médico</translation>
    </message>
    <message>
        <source>Technician name</source>
        <translation>Técnico</translation>
    </message>
    <message>
        <source>Referred by</source>
        <translation>Derivado por</translation>
    </message>
    <message>
        <source>Indication</source>
        <translation>Indicación</translation>
    </message>
    <message>
        <source>Medication</source>
        <translation>Medicación</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Comentarios</translation>
    </message>
    <message>
        <source>Protocols...</source>
        <translation>Protocolos...</translation>
    </message>
    <message>
        <source>Training zone </source>
        <translation>Zona de entrenamiento </translation>
    </message>
    <message>
        <source>HR max.</source>
        <translation>FC máx.</translation>
    </message>
    <message>
        <source>HR submax.</source>
        <translation>FC submáx.</translation>
    </message>
    <message>
        <source>Submax %</source>
        <translation>% submáx.</translation>
    </message>
    <message>
        <source>New ECG study</source>
        <translation>Nuevo estudio de ECG</translation>
    </message>
    <message>
        <source>New Stress Test study</source>
        <translation>Nueva prueba de esfuerzo</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>Masculino</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>Femenino</translation>
    </message>
    <message>
        <source>d/M/yyyy</source>
        <translation>d/M/yyyy</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>TDisplayMenu</name>
    <message>
        <source>Black</source>
        <translation>Negro</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Claro</translation>
    </message>
    <message>
        <source>Show leads</source>
        <translation>Mostrar derivaciones</translation>
    </message>
    <message>
        <source>Double panel</source>
        <translation>Doble panel</translation>
    </message>
    <message>
        <source>Hexaxial order</source>
        <translation>Orden hexaxial</translation>
    </message>
    <message>
        <source>Average beat</source>
        <translation>Latido promedio</translation>
    </message>
    <message>
        <source>Show graphics</source>
        <translation>Mostrar gráficos</translation>
    </message>
    <message>
        <source>Color scheme</source>
        <translation>Esquema de colores</translation>
    </message>
</context>
<context>
    <name>TECGStripReport</name>
    <message>
        <source>notch 50hz</source>
        <translation>notch 50hz</translation>
    </message>
    <message>
        <source>muscle noise</source>
        <translation>ruido muscular</translation>
    </message>
    <message>
        <source>baseline fix</source>
        <translation>línea de base</translation>
    </message>
    <message>
        <source>none</source>
        <translation>ninguno</translation>
    </message>
    <message>
        <source>%1 mm/sec - %2 mm/mV</source>
        <translation>%1 mm/seg - %2 mm/mV</translation>
    </message>
    <message>
        <source>%1 - Filters: %2</source>
        <translation>%1 - Filtros: %2</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Name: %1, %2</source>
        <translation>Nombre: %1, %2</translation>
    </message>
    <message>
        <source>Age: %1</source>
        <translation>Edad: %1</translation>
    </message>
    <message>
        <source>Date: %1</source>
        <translation>Fecha: %1</translation>
    </message>
    <message>
        <source>PR: %1</source>
        <translation>PR: %1</translation>
    </message>
    <message>
        <source>QTc: %1</source>
        <translation>QTc: %1</translation>
    </message>
    <message>
        <source>QRS: %1</source>
        <translation>QRS: %1</translation>
    </message>
    <message>
        <source>RR: %1</source>
        <translation>RR: %1</translation>
    </message>
    <message>
        <source>QT: %1</source>
        <translation>QT: %1</translation>
    </message>
    <message>
        <source>HR: %1 bpm</source>
        <translation>FC: %1 lpm</translation>
    </message>
    <message>
        <source>Conclusion:</source>
        <translation>Conclusión:</translation>
    </message>
    <message>
        <source>Cannot connect to printer (please check it is turned on)</source>
        <translation>No se puede conectar con la impresora (verifique que esté encendida)</translation>
    </message>
</context>
<context>
    <name>TErgoEventReport</name>
    <message>
        <source>Rest</source>
        <translation>Reposo</translation>
    </message>
    <message>
        <source>Exercise</source>
        <translation>Ejercicio</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>Recuperación</translation>
    </message>
    <message>
        <source>%1 - %2 - HR: %3 - BP: %4/%5</source>
        <translation>%1 - %2 - FC: %3 - PA: %4/%5</translation>
    </message>
    <message>
        <source>notch 50hz</source>
        <translation>notch 50hz</translation>
    </message>
    <message>
        <source>muscle noise</source>
        <translation>ruido muscular</translation>
    </message>
    <message>
        <source>baseline fix</source>
        <translation>línea de base</translation>
    </message>
    <message>
        <source>none</source>
        <translation>ninguno</translation>
    </message>
    <message>
        <source>HR %1 bpm</source>
        <translation>FC %1 lpm</translation>
    </message>
</context>
<context>
    <name>TErgoReport</name>
    <message>
        <source>Rest</source>
        <translation>Reposo</translation>
    </message>
    <message>
        <source>Exercise</source>
        <translation>Ejercicio</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>Recuperación</translation>
    </message>
    <message>
        <source>Speed/incline</source>
        <translation>Velocidad/pendiente</translation>
    </message>
    <message>
        <source>Workload</source>
        <translation>Carga</translation>
    </message>
    <message>
        <source>Dose</source>
        <translation>Dosis</translation>
    </message>
    <message>
        <source>Dose %1</source>
        <translation>Dosis %1</translation>
    </message>
    <message>
        <source>%1 - %2 - HR: %3 - BP: %4/%5</source>
        <translation>%1 - %2 - FC: %3 - PA: %4/%5</translation>
    </message>
    <message>
        <source>notch 50hz</source>
        <translation>notch 50hz</translation>
    </message>
    <message>
        <source>muscle noise</source>
        <translation>ruido muscular</translation>
    </message>
    <message>
        <source>baseline fix</source>
        <translation>línea de base</translation>
    </message>
    <message>
        <source>none</source>
        <translation>ninguno</translation>
    </message>
    <message>
        <source>HR %1 bpm</source>
        <translation>FC %1 lpm</translation>
    </message>
</context>
<context>
    <name>TReportFile</name>
    <message>
        <source>only %1 of %2 bytes are on the disk</source>
        <translation>solo %1 de %2 bytes están en el disco</translation>
    </message>
</context>
<context>
    <name>TReportEngine</name>
    <message>
        <source>elements nested deeper than %1 levels</source>
        <translation>elementos anidados a más de %1 niveles</translation>
    </message>
    <message>
        <source>the report could not be laid out on its pages</source>
        <translation>no se pudo componer el informe en sus páginas</translation>
    </message>
    <message>
        <source>cannot open the file: %1</source>
        <translation>no se puede abrir el archivo: %1</translation>
    </message>
    <message>
        <source>line %1, column %2: %3</source>
        <translation>línea %1, columna %2: %3</translation>
    </message>
</context>
<context>
    <name>TReviewAnnotations</name>
    <message>
        <source>Enter description</source>
        <translation>Introduzca la descripción</translation>
    </message>
    <message>
        <source>Enter conclusion</source>
        <translation>Introduzca la conclusión</translation>
    </message>
</context>
<context>
    <name>TStageLabels</name>
    <message>
        <source>Rest</source>
        <translation>Reposo</translation>
    </message>
    <message>
        <source>Exercise</source>
        <translation>Ejercicio</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>Recuperación</translation>
    </message>
    <message>
        <source>Dose %1</source>
        <translation>Dosis %1</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>Etapa</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duración</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Velocidad</translation>
    </message>
    <message>
        <source>Incline</source>
        <translation>Pendiente</translation>
    </message>
    <message>
        <source>Workload</source>
        <translation>Carga</translation>
    </message>
    <message>
        <source>Dose</source>
        <translation>Dosis</translation>
    </message>
    <message>
        <source>METS</source>
        <translation>METS</translation>
    </message>
    <message>
        <source>HR</source>
        <translation>FC</translation>
    </message>
    <message>
        <source>SBP/DBP</source>
        <translation>PAS/PAD</translation>
    </message>
    <message>
        <source>DP</source>
        <translation>DP</translation>
    </message>
    <message>
        <source>ST [V5]</source>
        <translation>ST [V5]</translation>
    </message>
    <message>
        <source>∆ST [V5]</source>
        <translation>∆ST [V5]</translation>
    </message>
</context>
<context>
    <name>TStageTable</name>
    <message>
        <source>ST [%1]</source>
        <translation>ST [%1]</translation>
    </message>
    <message>
        <source>∆ST [%1]</source>
        <translation>∆ST [%1]</translation>
    </message>
</context>
<context>
    <name>TStagePrompts</name>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>The stage could not be printed.</source>
        <translation>No se pudo imprimir la etapa.</translation>
    </message>
</context>
<context>
    <name>TStatusOverlay</name>
    <message>
        <source>Inoperative ECG</source>
        <translation>ECG inoperativo</translation>
    </message>
</context>
<context>
    <name>TStoreMessages</name>
    <message>
        <source>The study is on a read-only folder or medium and cannot be opened</source>
        <translation>El estudio está en una carpeta o un soporte de solo lectura y no se puede abrir</translation>
    </message>
    <message>
        <source>Write error</source>
        <translation>Error de escritura</translation>
    </message>
    <message>
        <source>The study index is in use by another program</source>
        <translation>Otro programa está usando el índice de estudios</translation>
    </message>
</context>
<context>
    <name>TTrainingZone</name>
    <message>
        <source>%1% max %2&lt;br/&gt;%3% sub %4</source>
        <translation>%1% máx %2&lt;br/&gt;%3% submáx %4</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>%1 is already running</source>
        <translation>%1 ya se está ejecutando</translation>
    </message>
</context>
</TS>
