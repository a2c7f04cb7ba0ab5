// Centred zoom by u_scaleFac with a soft tone compression, c / (c + 1) applied twice.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_scaleFac;

void main()
{
    vec2 p = vec2(0.5 - 0.5 / u_scaleFac) + v_texCoord / u_scaleFac;
    vec4 c = texture2D(s_texture, p);
    c.rgb = c.rgb / (c.rgb + 1.0);
    c.rgb = c.rgb / (c.rgb + 1.0);
    gl_FragColor = c;
}
